// SPDX-License-Identifier: MIT
#include "platform/command_line.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace varnolet::platform {

#ifdef _WIN32
namespace {

// The system's handle under a C stream; nullptr when the C runtime gave the stream none, as
// it does in a window program started without redirection.
HANDLE streamHandle(FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0) return nullptr;
    const intptr_t handle = _get_osfhandle(descriptor);
    // -2 is the runtime's mark for a standard stream with no handle.
    if (handle == -1 || handle == -2 || handle == 0) return nullptr;
    return reinterpret_cast<HANDLE>(handle);
}

bool goesToFileOrPipe(FILE* stream) {
    const HANDLE handle = streamHandle(stream);
    if (handle == nullptr) return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// A character device that is no console, such as NUL: where the user sent the stream.
bool goesToOtherDevice(FILE* stream) {
    const HANDLE handle = streamHandle(stream);
    DWORD mode = 0;
    return handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode) == 0;
}

}  // namespace
#endif

std::string programFileName(const std::string& name) {
#ifdef _WIN32
    return name + ".exe";
#else
    return name;
#endif
}

std::string commandWord(const std::string& word) {
#ifdef _WIN32
    // A file name cannot hold a double quote; inside one, cmd takes every other character
    // as it stands (a percent sign followed by a variable's name aside, which no Windows
    // folder of ours is).
    constexpr std::string_view kSpecial = " \t&|<>^(),;=%!";
    const bool quote = word.empty() || word.find_first_of(kSpecial) != std::string::npos;
    return quote ? '"' + word + '"' : word;
#else
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=./:@%,";
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
    // In single quotes every byte stands for itself; a quote ends them, is escaped, and
    // they begin again.
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

std::vector<std::string> programArguments(int argc, char* argv[]) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i) {
            const int size =
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string text(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
            if (size > 1)
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
            arguments.push_back(std::move(text));
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::filesystem::path runningProgram() {
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (size == 0) return {};
        if (size < name.size()) {
            name.resize(size);
            return name;
        }
        name.resize(name.size() * 2);
    }
#else
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return program;
#endif
}

void prepareStandardStreams() {
#ifdef _WIN32
    for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
#endif
}

void useStartingConsole() {
#ifdef _WIN32
    const bool outRedirected = goesToFileOrPipe(stdout);
    const bool errRedirected = goesToFileOrPipe(stderr);
    if (outRedirected && errRedirected) return;
    // Denied means the program has a console already, as Wine gives a window program its
    // parent's: that one serves as well.
    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0 && GetLastError() != ERROR_ACCESS_DENIED) return;
    // Only now does a console handle the program was given answer as one; a device that
    // still does not is NUL or the like, where the user sent the stream.
    const bool outToConsole = !outRedirected && !goesToOtherDevice(stdout);
    const bool errToConsole = !errRedirected && !goesToOtherDevice(stderr);
    if (!outToConsole && !errToConsole) return;
    // The C runtime cannot reopen a standard stream it gave no handle (Wine's refuses), so
    // std::cout and std::cerr, which the answers use, write to the console themselves. Never
    // destroyed: they flush into it as the program ends.
    auto* const console = new std::filebuf;
    if (console->open("CONOUT$", std::ios::out) == nullptr) {
        delete console;
        return;
    }
    if (outToConsole) std::cout.rdbuf(console);
    if (errToConsole) std::cerr.rdbuf(console);
#endif
}

bool isSystemHelpSwitch(std::string_view argument) {
#ifdef _WIN32
    // What Windows users type for help.
    return argument == "/?";
#else
    (void)argument;
    return false;
#endif
}

}  // namespace varnolet::platform
