// SPDX-License-Identifier: MIT
// The random-model test of the store tests, run for many more operations.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/reliability/campaigns.h"
#include "tests/reliability/runner.h"

namespace varnolet::campaign {
namespace {

// Runs the random-model test of the store tests for `operations` steps; 0 when it passes.
int runRandomModel(const std::string& testProgram, long operations) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("VARNOLET_RANDOM_OPS", std::to_string(operations).c_str(), 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
        execl(testProgram.c_str(), testProgram.c_str(), "--gtest_filter=RandomModelTest.*",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return waitFor(child);
}

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace

bool runRandomCampaign(const std::string& testProgram, long operations) {
    const auto t = Clock::now();
    const int status = runRandomModel(testProgram, operations);
    std::printf("\nrandom operations against the model%s (%.1f s)\n",
                kSanitized ? ", under ASan and UBSan" : "", secondsSince(t));
    row("operations", operations, "");
    row("faults", status == 0 ? 0 : 1, "0");
    if (status != 0) std::printf("    FAULT %s ended with %d\n", testProgram.c_str(), status);
    return status != 0;
}

}  // namespace varnolet::campaign
