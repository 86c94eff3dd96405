// SPDX-License-Identifier: MIT
#pragma once
// Reading Table1 of an Access (Jet 3 or Jet 4) file with libmdb, for import-mdb. Only
// libmdb's reading functions are used: its writing ones damage files.
//
// libmdb 1.0 is not safe on damaged files: it crashes, reads beyond its buffers, loops or
// allocates without bound. So the file is read in a child process with memory and processor
// limits, which sends the rows back over a pipe; a child that dies becomes a message naming
// the file. Cheap checks before the conversions that read beyond the page keep wrong bytes
// out of the contacts.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "contact_file/contact_file.h"

namespace varnolet::tools {

// Hands every row of the Access file's Table1 to `visit`, in the file's order: the eight
// columns as text, NULL as nullopt, dates as "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS". Other
// columns are left out with a warning on `warnings`, as are values that are damaged; returns
// how many values were left out. Throws ToolError naming the file when it cannot be read.
long long readAccessTable1(const std::filesystem::path& file,
                           const std::function<void(const ContactRow&)>& visit,
                           std::ostream& warnings);

// The same in this process, without the child's protection: for the fuzz target's search,
// which wants libmdb's faults to be seen.
long long readAccessTable1InProcess(const std::filesystem::path& file,
                                    const std::function<void(const ContactRow&)>& visit,
                                    std::ostream& warnings);

// The text form of an OLE automation date (days since 1899-12-30, the fraction the time), or
// nothing when the value is not a date of the years 100 to 9999 (NaN, infinite, too large).
std::optional<std::string> oleDateText(double value);

// A number as the shortest text that reads back as the same double; "NaN", "Infinity".
std::string rawNumberText(double value);

}  // namespace varnolet::tools
