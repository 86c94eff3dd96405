// SPDX-License-Identifier: MIT
#include "tests/support/process.h"

#include <stdexcept>

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace varnolet::testing {
namespace {

#ifdef _WIN32
std::wstring wide(const std::string& text) { return platform::pathFromString(text).wstring(); }

// One argument as the C runtime of the child splits its command line again.
std::wstring quotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE inheritable(const std::filesystem::path& file, bool write) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    const HANDLE handle =
        CreateFileW(file.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                    write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + platform::pathToString(file));
    return handle;
}
#endif

}  // namespace

#ifndef _WIN32
int startPosixChild(const std::string& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory, const ChildStreams& streams) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (!streams.in.empty())
        posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    if (!streams.out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!streams.err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}
#endif

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory, const ChildStreams& streams) {
#ifdef _WIN32
    std::wstring commandLine = quotedArgument(wide(program));
    for (const std::string& argument : arguments)
        commandLine += L" " + quotedArgument(wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput =
        streams.in.empty() ? GetStdHandle(STD_INPUT_HANDLE) : inheritable(streams.in, false);
    startup.hStdOutput =
        streams.out.empty() ? GetStdHandle(STD_OUTPUT_HANDLE) : inheritable(streams.out, true);
    startup.hStdError =
        streams.err.empty() ? GetStdHandle(STD_ERROR_HANDLE) : inheritable(streams.err, true);
    PROCESS_INFORMATION info{};
    const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, directory.c_str(), &startup, &info) != 0;
    if (!streams.in.empty()) CloseHandle(startup.hStdInput);
    if (!streams.out.empty()) CloseHandle(startup.hStdOutput);
    if (!streams.err.empty()) CloseHandle(startup.hStdError);
    if (!started) throw std::runtime_error("cannot start " + program);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
#else
    pid_ = startPosixChild(program, arguments, directory, streams);
#endif
}

#ifdef _WIN32
InputPipe::InputPipe(const std::filesystem::path&) {
    static int made = 0;
    path_ = L"\\\\.\\pipe\\varnolet-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++made);
    pipe_ = CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                             1U << 16U, 0, 0, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a named pipe");
}

InputPipe::~InputPipe() { close(); }

void InputPipe::write(const std::string& text) {
    // The program's end was opened for it when it started.
    if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
        throw std::runtime_error("the program did not open its input");
    DWORD written = 0;
    if (!WriteFile(pipe_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())
        throw std::runtime_error("cannot write to the program's input");
}

void InputPipe::close() {
    if (pipe_ == nullptr) return;
    FlushFileBuffers(pipe_);
    CloseHandle(pipe_);
    pipe_ = nullptr;
}
#else
InputPipe::InputPipe(const std::filesystem::path& directory) : path_(directory / "input.fifo") {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
    // Open for reading as well, so that neither this open nor the program's waits for the
    // other end; close-on-exec, so that the program holds no writer and sees the end.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the FIFO");
}

InputPipe::~InputPipe() {
    close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void InputPipe::write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0) throw std::runtime_error("cannot write to the program's input");
        done += static_cast<std::size_t>(written);
    }
}

void InputPipe::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}
#endif

ChildProcess::~ChildProcess() {
    if (!ended_) kill();
#ifdef _WIN32
    CloseHandle(process_);
#endif
}

unsigned long ChildProcess::id() const {
#ifdef _WIN32
    return GetProcessId(process_);
#else
    return static_cast<unsigned long>(pid_);
#endif
}

bool ChildProcess::running() {
    if (ended_) return false;
#ifdef _WIN32
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return true;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    status_ = static_cast<int>(code);
#else
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    ended_ = true;
    return false;
}

int ChildProcess::wait() {
    if (ended_) return status_;
#ifdef _WIN32
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    status_ = static_cast<int>(code);
#else
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    ended_ = true;
    return status_;
}

void ChildProcess::kill() {
    if (ended_) return;
#ifdef _WIN32
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
#else
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
#endif
    ended_ = true;
    status_ = -1;
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& directory, const ChildStreams& streams) {
    try {
        ChildProcess child(program, arguments, directory, streams);
        return child.wait();
    } catch (const std::runtime_error&) {
        return -1;
    }
}

}  // namespace varnolet::testing
