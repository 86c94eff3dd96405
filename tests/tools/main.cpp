// SPDX-License-Identifier: MIT
// The tools' tests run the Access reader and their own works in child processes; on Windows
// such a child is this program started again, which must do the work instead of the tests.
#include <gtest/gtest.h>

#include "access/child_process.h"

int main(int argc, char* argv[]) {
    varnolet::tools::runChildWorkIfAsked();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
