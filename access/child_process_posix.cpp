// SPDX-License-Identifier: MIT
// The child process on POSIX: a fork that runs the work at once, under resource limits.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "access/child_causes.h"
#include "access/child_process.h"
#include "contact_file/interrupt.h"
#include "platform/files.h"

// Sanitizers reserve terabytes of address space for their shadow memory, so an address-space
// limit would stop them before the work starts. Their children are limited in the data they
// map beyond what they hold at the start instead.
#if defined(__SANITIZE_ADDRESS__)
#define VARNOLET_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNOLET_ADDRESS_SANITIZER 1
#endif
#endif

namespace varnolet::tools {

namespace {

#ifdef VARNOLET_ADDRESS_SANITIZER
// The private writable memory the process has mapped (Linux's VmData); 0 when unknown.
std::uint64_t mappedDataBytes() {
    char status[8192];
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const long long got = platform::readAll(fd, status, sizeof status - 1);
    ::close(fd);
    status[got > 0 ? got : 0] = '\0';
    const char* field = std::strstr(status, "VmData:");
    if (field == nullptr) return 0;
    constexpr int kKilobyteShift = 10;
    return std::strtoull(field + std::strlen("VmData:"), nullptr, 10) << kKilobyteShift;
}
#endif

void applyLimits(const ChildLimits& limits) {
    if (limits.memoryBytes != 0) {
#ifdef VARNOLET_ADDRESS_SANITIZER
        const std::uint64_t data = mappedDataBytes() + limits.memoryBytes;
        const rlimit memory{data, data};
        setrlimit(RLIMIT_DATA, &memory);
#else
        const rlimit memory{limits.memoryBytes, limits.memoryBytes};
        setrlimit(RLIMIT_AS, &memory);
#endif
    }
    if (limits.cpuSeconds != 0) {
        // SIGXCPU at the soft limit, SIGKILL a second later should it be caught.
        const rlimit cpu{limits.cpuSeconds, limits.cpuSeconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
}

void silenceStandardOutput() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        ::close(null);
    }
}

std::string signalCause(int signal, const ChildLimits& limits) {
    switch (signal) {
        case SIGXCPU:
        case SIGKILL:
            return timeCause(limits);
        case SIGSEGV:
        case SIGBUS:
            return "a memory access fault";
        case SIGABRT:
        case SIGTRAP:
            return abortCause(limits);
        default:
            return std::string("signal ") + strsignal(signal);
    }
}

struct Pipe {
    int read = -1;
    int write = -1;
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
};

}  // namespace

std::optional<ChildFailure> runInChild(const ChildLimits& limits, const ChildWork& work,
                                       const std::string& argument,
                                       const std::function<void(int fd)>& consume) {
    Pipe channel;
    int ends[2];
    if (pipe(ends) != 0)
        return ChildFailure{std::string("no pipe: ") + std::strerror(errno), false};
    channel.read = ends[0];
    channel.write = ends[1];
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return ChildFailure{std::string("no child process: ") + std::strerror(errno), false};
    if (child == 0) {
        // The parent's temporary files are the parent's to remove on an interrupt.
        forgetTemporaryFilesInChild();
        ::close(channel.read);
        silenceStandardOutput();
        applyLimits(limits);
        int status = 1;
        try {
            status = work.function()(argument, channel.write);
        } catch (...) {
            status = 1;
        }
        // No destructors, no atexit handlers: nothing of the parent's state is touched.
        _exit(status);
    }
    channel.closeWrite();
    try {
        consume(channel.read);
    } catch (...) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        throw;
    }
    // Whatever the child still writes is not wanted; a closed pipe ends it.
    channel.closeRead();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return ChildFailure{signalCause(WTERMSIG(status), limits)};
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return ChildFailure{"exit status " + std::to_string(WEXITSTATUS(status))};
    return std::nullopt;
}

void runChildWorkIfAsked() {}

}  // namespace varnolet::tools
