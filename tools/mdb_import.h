// SPDX-License-Identifier: MIT
#pragma once
// Reading Table1 of an Access (Jet 3 or Jet 4) file with libmdb, for import-mdb. Only
// libmdb's reading functions are used: its writing ones damage files.
#include <filesystem>
#include <functional>
#include <ostream>

#include "tools/contact_file.h"

namespace varnolet::tools {

// Hands every row of the Access file's Table1 to `visit`, in the file's order: the eight
// columns as text, NULL as nullopt, dates as "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS". Other
// columns are left out with a warning on `warnings`.
void readAccessTable1(const std::filesystem::path& file,
                      const std::function<void(const ContactRow&)>& visit, std::ostream& warnings);

// The text form of an OLE automation date (days since 1899-12-30, the fraction the time).
std::string oleDateText(double value);

}  // namespace varnolet::tools
