// SPDX-License-Identifier: MIT
// The child process that reads files a library may crash, hang or swallow memory on. On
// Windows the child is this test program started again (tests/tools/main.cpp hands over).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "access/child_process.h"
#include "platform/files.h"

namespace varnolet::tools {
namespace {

std::string readToEnd(int fd) {
    std::string text;
    char buffer[256];
    long long got = 0;
    while ((got = platform::readAll(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The argument arrives whole, whatever its bytes, and the standard streams go nowhere.
const ChildWork kEcho("test-echo", [](const std::string& argument, int fd) {
    std::fputs("chatter that must not reach the parent's output\n", stdout);
    std::fputs("chatter that must not reach the parent's errors\n", stderr);
    std::fflush(nullptr);
    return platform::writeAll(fd, argument.data(), argument.size()) ? 0 : 1;
});

const ChildWork kMemoryFault("test-memory-fault", [](const std::string&, int) {
#ifdef _WIN32
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
#else
    // A sanitizer would catch the fault and abort instead.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#endif
    return 0;
});
const ChildWork kAbort("test-abort", [](const std::string&, int) {
    std::abort();
    return 0;
});
// Not 3: that is how abort() ends a Windows program.
const ChildWork kExitFour("test-exit-4", [](const std::string&, int) { return 4; });
const ChildWork kThrow("test-throw",
                       [](const std::string&, int) -> int { throw std::runtime_error("thrown"); });

const ChildWork kSpin("test-spin", [](const std::string&, int) {
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
    return 0;
});
const ChildWork kSwallow("test-swallow", [](const std::string&, int) {
    // Touched page by page, so that the memory is really taken.
    std::vector<char> huge(1ULL << 31U, 'x');
    return huge.back() == 'x' ? 0 : 2;
});
const ChildWork kWriteAndWait("test-write-and-wait", [](const std::string&, int fd) {
    platform::writeAll(fd, "x", 1);
    for (;;) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        pause();
#endif
    }
    return 0;
});

TEST(ChildProcess, HandsOverWhatTheChildWritesAndEndsCleanly) {
    for (const std::string& argument :
         {std::string("rows"), std::string(), std::string("C:\\Users\\Zo\xc3\xab\\a \"b\" c.mdb"),
          std::string("\x01\xff\n", 3)}) {
        std::string received;
        const auto failure =
            runInChild({}, kEcho, argument, [&](int fd) { received = readToEnd(fd); });
        EXPECT_FALSE(failure.has_value()) << failure->cause;
        EXPECT_EQ(received, argument);
    }
}

TEST(ChildProcess, ACrashOrAFailureOfTheChildIsAFailureWithItsCause) {
    const struct {
        const ChildWork& work;
        const char* cause;
    } cases[] = {
        {kMemoryFault, "a memory access fault"},
        {kAbort, "an abort"},
        {kExitFour, "exit status 4"},
        {kThrow, "exit status 1"},
    };
    for (const auto& c : cases) {
        const auto failure = runInChild({}, c.work, {}, [](int fd) { readToEnd(fd); });
        ASSERT_TRUE(failure.has_value()) << c.cause;
        EXPECT_EQ(failure->cause.find(c.cause), 0U)
            << c.cause << " expected, got " << failure->cause;
    }
}

TEST(ChildProcess, TheLimitsOfMemoryAndTimeEndAChildThatExceedsThem) {
    ChildLimits limits;
    limits.cpuSeconds = 1;
    const auto spinning = runInChild(limits, kSpin, {}, [](int fd) { readToEnd(fd); });
    ASSERT_TRUE(spinning.has_value());
    EXPECT_EQ(spinning->cause, "the limit of 1 s of processor time");
    limits.memoryBytes = 256ULL << 20U;
    const auto swallowing = runInChild(limits, kSwallow, {}, [](int fd) { readToEnd(fd); });
    EXPECT_TRUE(swallowing.has_value());
}

// The child never ends by itself: the test returns only because it was killed.
TEST(ChildProcess, AReaderThatGivesUpEndsTheChild) {
    EXPECT_THROW(static_cast<void>(
                     runInChild({}, kWriteAndWait, {},
                                [](int) { throw std::runtime_error("the contact file is full"); })),
                 std::runtime_error);
}

#ifndef _WIN32
// With no descriptor left for the pipe, no child starts; that is not a failure of the work.
TEST(ChildProcess, AChildThatCannotStartIsToldApartFromAFailedWork) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit none = files;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    bool consumed = false;
    const auto failure = runInChild({}, kEcho, "rows", [&](int) { consumed = true; });
    setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->started);
    EXPECT_EQ(failure->cause.find("no pipe"), 0U) << failure->cause;
    EXPECT_FALSE(consumed);
}
#endif

}  // namespace
}  // namespace varnolet::tools
