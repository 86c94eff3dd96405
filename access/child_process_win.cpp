// SPDX-License-Identifier: MIT
// The child process on Windows, which has no fork(): the program itself is started again
// with the work's name on its command line, in a job object that holds its limits.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: these need its types.
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <thread>
#include <vector>

#include "access/child_causes.h"
#include "access/child_process.h"
#include "platform/command_line.h"
#include "platform/files.h"

namespace varnolet::tools {

namespace {

// The command line of a restarted program that is to do a work:
//   program --varnolet-child-work <name> <pipe handle> <memory bytes> <processor seconds>
//           <argument as hexadecimal UTF-8>
// Hexadecimal, so that no character of the argument needs the command line's quoting.
constexpr const wchar_t* kChildFlag = L"--varnolet-child-work";

// The statuses a child ends itself with at a limit, in the range of customer-defined errors.
constexpr UINT kEndedForTime = 0xE0000001U;
constexpr UINT kEndedForMemory = 0xE0000002U;
constexpr DWORD kWatchMilliseconds = 20;
constexpr ULONGLONG kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns

// The command line is UTF-16; names and texts here are UTF-8, as platform/ converts them.
std::string narrowText(const wchar_t* text) { return platform::pathToString(text); }

std::wstring hexText(const std::string& bytes) {
    constexpr const wchar_t* kDigits = L"0123456789abcdef";
    std::wstring text;
    text.reserve(2 * bytes.size() + 1);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4U];
        text += kDigits[byte & 0xFU];
    }
    // An empty argument still has to be an argument.
    return text.empty() ? L"-" : text;
}

std::string bytesOfHex(const std::string& text) {
    std::string bytes;
    if (text == "-") return bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;
    ~Handle() { reset(); }
    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool valid() const {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    void reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

std::string systemError(const char* what) {
    return std::string(what) + " (system error " + std::to_string(GetLastError()) + ")";
}

std::string exitCause(DWORD code, const ChildLimits& limits) {
    switch (code) {
        case kEndedForTime:
            return timeCause(limits);
        case kEndedForMemory:
            return memoryCause(limits);
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "a memory access fault";
        case EXCEPTION_STACK_OVERFLOW:
            return "a stack overflow";
        case STATUS_NO_MEMORY:
            return memoryCause(limits);
        case 3:  // the C runtime's abort()
            return abortCause(limits);
        default:
            break;
    }
    if (code >= 0xC0000000U) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
        return std::string("the exception ") + text;
    }
    return "exit status " + std::to_string(code);
}

// Ends this process, a child, when it uses more processor time or memory than allowed. The
// job object holds it to the memory limit as well, but not every system enforces a job's
// limits, and not every system tells one process another's processor time (Wine does not);
// its own it always tells.
void watchOwnLimits(const ChildLimits& limits) {
    if (limits.cpuSeconds == 0 && limits.memoryBytes == 0) return;
    std::thread([limits] {
        const auto ticks = [](const FILETIME& time) {
            return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32U) | time.dwLowDateTime;
        };
        for (;;) {
            Sleep(kWatchMilliseconds);
            FILETIME created{};
            FILETIME exited{};
            FILETIME kernel{};
            FILETIME user{};
            if (limits.cpuSeconds != 0 &&
                GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) &&
                ticks(kernel) + ticks(user) >= limits.cpuSeconds * kTicksPerSecond)
                TerminateProcess(GetCurrentProcess(), kEndedForTime);
            PROCESS_MEMORY_COUNTERS_EX memory{};
            memory.cb = sizeof memory;
            if (limits.memoryBytes != 0 &&
                GetProcessMemoryInfo(GetCurrentProcess(),
                                     reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                     sizeof memory) &&
                memory.PrivateUsage > limits.memoryBytes)
                TerminateProcess(GetCurrentProcess(), kEndedForMemory);
        }
    }).detach();
}

// A job that ends the child with this process, holds it to the memory limit, and ends it
// rather than show an error box when it faults.
Handle makeJob(const ChildLimits& limits) {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (limits.memoryBytes != 0) {
        info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        info.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memoryBytes);
    }
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);
    return job;
}

// Gives the child only the handles named, where the system allows choosing.
class InheritedHandles {
  public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

LONG WINAPI endOnFault(EXCEPTION_POINTERS* fault) {
    TerminateProcess(GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

std::optional<ChildFailure> runInChild(const ChildLimits& limits, const ChildWork& work,
                                       const std::string& argument,
                                       const std::function<void(int fd)>& consume) {
    const std::filesystem::path program = platform::runningProgram();
    if (program.empty())
        return ChildFailure{"no child process: the program's file is unknown", false};
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return ChildFailure{systemError("no pipe"), false};
    Handle reading(readEnd);
    Handle writing(writeEnd);
    SetHandleInformation(reading.get(), HANDLE_FLAG_INHERIT, 0);
    const Handle nowhere(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr));
    if (!nowhere.valid()) return ChildFailure{systemError("no null device"), false};

    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + kChildFlag + L" " +
                               platform::pathFromString(work.name()).wstring() + L" " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(writing.get())) +
                               L" " + std::to_wstring(limits.memoryBytes) + L" " +
                               std::to_wstring(limits.cpuSeconds) + L" " + hexText(argument);
    const InheritedHandles inherited({writing.get(), nowhere.get()});
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nowhere.get();
    startup.StartupInfo.hStdOutput = nowhere.get();
    startup.StartupInfo.hStdError = nowhere.get();
    startup.lpAttributeList = inherited.list();
    DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW;
    if (inherited.list() != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup.StartupInfo, &started))
        return ChildFailure{systemError("no child process"), false};
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
    const Handle job = makeJob(limits);
    if (job.valid()) AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(thread.get());
    // The child holds the only write end now, so its end is the pipe's end.
    writing.reset();

    const int fd =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(reading.release()), _O_RDONLY | _O_BINARY);
    try {
        if (fd < 0) throw std::runtime_error("The pipe from the child cannot be read.");
        consume(fd);
    } catch (...) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
        if (fd >= 0) _close(fd);
        throw;
    }
    // Whatever the child still writes is not wanted; a closed pipe ends it.
    _close(fd);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.get(), &status);
    if (status == 0) return std::nullopt;
    return ChildFailure{exitCause(status, limits)};
}

void runChildWorkIfAsked() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return;
    if (count != 7 || std::wcscmp(arguments[1], kChildFlag) != 0) {
        LocalFree(arguments);
        return;
    }
    const ChildWork* work = ChildWork::find(narrowText(arguments[2]));
    const auto pipe = static_cast<std::intptr_t>(std::wcstoull(arguments[3], nullptr, 10));
    ChildLimits limits;
    limits.memoryBytes = std::wcstoull(arguments[4], nullptr, 10);
    limits.cpuSeconds = static_cast<unsigned>(std::wcstoul(arguments[5], nullptr, 10));
    const std::string argument = bytesOfHex(narrowText(arguments[6]));
    LocalFree(arguments);
    // A fault ends the child at once with its code, for the parent to name: no error box,
    // no debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnFault);
    watchOwnLimits(limits);
    const int fd = _open_osfhandle(pipe, _O_WRONLY | _O_BINARY);
    int status = 1;
    if (work != nullptr && fd >= 0) {
        try {
            status = work->function()(argument, fd);
        } catch (...) {
            status = 1;
        }
    }
    // No destructors, no atexit handlers: the work's state is left as it is.
    _exit(status);
}

}  // namespace varnolet::tools
