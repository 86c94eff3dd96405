// SPDX-License-Identifier: MIT
#pragma once
// The running program: its file, its arguments, its output as UTF-8 on every system.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnolet::platform {

// The arguments after the program's name. On Windows they come from the wide command line,
// so that names with any characters arrive whole whatever code page the system uses.
std::vector<std::string> programArguments(int argc, char* argv[]);

// True for the system's own way of asking for help that is not an option of ours: "/?" on
// Windows; nothing elsewhere.
bool isSystemHelpSwitch(std::string_view argument);

// The running program's own file, as the operating system names it; empty when it cannot
// tell.
std::filesystem::path runningProgram();

// A program's file name as the system has it: "NAME.exe" on Windows, NAME elsewhere.
std::string programFileName(const std::string& name);

// One word of a command as the user types it in the system's command interpreter (cmd on
// Windows, a POSIX shell elsewhere), quoted when it would otherwise not stay one word or
// not stay as it is.
std::string commandWord(const std::string& word);

// On Windows: standard input and output pass bytes unchanged (the C runtime would turn each
// "\n" into "\r\n", doubling the "\r" of CSV and vCard lines), and a console shows the
// UTF-8 the program writes. Nothing elsewhere.
void prepareStandardStreams();

// On Windows, for the few answers a window program gives on its command line (--help,
// --version, a usage error): std::cout and std::cerr, where they go to no file, pipe or
// device, write to the console the program was started from, which a window program is not
// given. Without such a console nothing changes, and none is made. Nothing elsewhere.
void useStartingConsole();

}  // namespace varnolet::platform
