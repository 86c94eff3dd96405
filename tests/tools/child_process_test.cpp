// SPDX-License-Identifier: MIT
// The child process that reads files a library may crash, hang or exhaust on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/child_process.h"

namespace varnolet::tools {
namespace {

std::string readToEnd(int fd) {
    std::string text;
    char buffer[256];
    long long got = 0;
    while ((got = readAll(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

TEST(ChildProcess, HandsOverWhatTheChildWritesAndEndsCleanly) {
    std::string received;
    const auto failure = runInChild(
        {}, [](int fd) { return writeAll(fd, "rows", 4) ? 0 : 1; },
        [&](int fd) { received = readToEnd(fd); });
    EXPECT_FALSE(failure.has_value());
    EXPECT_EQ(received, "rows");
}

TEST(ChildProcess, ACrashOrAFailureOfTheChildIsAFailureWithItsCause) {
    const struct {
        int (*work)(int);
        const char* cause;
    } cases[] = {
        {[](int) {
             // A sanitizer would catch the fault and abort instead.
             std::signal(SIGSEGV, SIG_DFL);
             std::raise(SIGSEGV);
             return 0;
         },
         "a memory access fault"},
        {[](int) {
             std::abort();
             return 0;
         },
         "an abort"},
        {[](int) { return 3; }, "exit status 3"},
        {[](int) -> int { throw std::runtime_error("thrown"); }, "exit status 1"},
    };
    for (const auto& c : cases) {
        const auto failure = runInChild({}, c.work, [](int fd) { readToEnd(fd); });
        ASSERT_TRUE(failure.has_value()) << c.cause;
        EXPECT_EQ(failure->cause.find(c.cause), 0U) << failure->cause;
    }
}

TEST(ChildProcess, TheLimitsOfMemoryAndTimeEndAChildThatExceedsThem) {
    ChildLimits limits;
    limits.cpuSeconds = 1;
    const auto spinning = runInChild(
        limits,
        [](int) {
            volatile unsigned long turns = 0;
            for (;;) turns = turns + 1;
            return 0;
        },
        [](int fd) { readToEnd(fd); });
    ASSERT_TRUE(spinning.has_value());
    EXPECT_EQ(spinning->cause, "the limit of 1 s of processor time");
    limits.memoryBytes = 256ULL << 20U;
    const auto swallowing = runInChild(
        limits,
        [](int) {
            std::vector<char> huge(1ULL << 31U, 'x');
            return huge.back() == 'x' ? 0 : 2;
        },
        [](int fd) { readToEnd(fd); });
    EXPECT_TRUE(swallowing.has_value());
}

// The child never ends by itself: the test returns only because it was killed.
TEST(ChildProcess, AReaderThatGivesUpEndsTheChild) {
    EXPECT_THROW(static_cast<void>(runInChild(
                     {},
                     [](int fd) {
                         writeAll(fd, "x", 1);
                         for (;;) pause();
                         return 0;
                     },
                     [](int) { throw std::runtime_error("the contact file is full"); })),
                 std::runtime_error);
}

}  // namespace
}  // namespace varnolet::tools
