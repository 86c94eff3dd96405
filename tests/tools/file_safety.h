// SPDX-License-Identifier: MIT
#pragma once
// The fixture of the tests of what varnolet-db guarantees about the files it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tools/run_tool.h"

namespace varnolet::testing {

class FileSafetyTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    [[nodiscard]] std::filesystem::path file(const std::string& name) const {
        return dir.path() / name;
    }
};

}  // namespace varnolet::testing
