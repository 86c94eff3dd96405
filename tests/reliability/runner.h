// SPDX-License-Identifier: MIT
#pragma once
// What the campaigns share: starting this program again in a child mode, reading a file as
// the next program would, driving the data control, and printing a row of the table.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store/data_control.h"
#include "tests/store/fake_boxes.h"
#include "tests/support/temp_database.h"

namespace varnolet::campaign {

namespace fs = std::filesystem;
using testing::ContactRow;
using testing::FakeBoxes;
using testing::TempProgramDir;
using Rows = std::map<std::int64_t, ContactRow>;
using Clock = std::chrono::steady_clock;

std::string selfPath();
// Starts this program in a child mode. `closeInChild` are the parent's ends of its pipes;
// `output`, when given, becomes the child's standard output. Every child is this program
// again (fork and exec, never fork alone), so that no SQLite connection or lock state is
// carried across a fork.
pid_t spawnSelf(const std::vector<std::string>& arguments, const std::vector<int>& closeInChild,
                int output = -1);
// 0 for a clean exit 0; the exit code; or 1000 + signal number.
int waitFor(pid_t pid);
void writeLine(int fd, const std::string& line);
std::string readAllFrom(int fd);
std::string fileBytes(const fs::path& file);
void writeBytes(const fs::path& file, const std::string& bytes);

struct FileCheck {
    std::string integrity;
    Rows rows;
};
// Opens the file as the next program would (a hot journal left by a killed writer is rolled
// back here), checks its integrity and reads every row with its rowid.
FileCheck checkFile(const fs::path& file);

void openControl(DataControl& control, FakeBoxes& boxes, const std::string& file,
                 std::chrono::milliseconds timeout);
// Puts the cursor on row `index` the way the window would reach it.
void moveToRow(DataControl& control, int index);

// One row of the table of figures: its name, its value and what it must be.
void row(const std::string& name, long value, const std::string& required);
double secondsSince(Clock::time_point since);

}  // namespace varnolet::campaign
