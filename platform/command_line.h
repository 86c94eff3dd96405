// SPDX-License-Identifier: MIT
#pragma once
// A console program's arguments and output as UTF-8 on every system.
#include <string>
#include <vector>

namespace varnolet::platform {

// The arguments after the program's name. On Windows they come from the wide command line,
// so that names with any characters arrive whole whatever code page the system uses.
std::vector<std::string> programArguments(int argc, char* argv[]);

// Makes a Windows console show the UTF-8 the program writes; nothing elsewhere.
void useUtf8Console();

}  // namespace varnolet::platform
