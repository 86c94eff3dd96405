// SPDX-License-Identifier: MIT
#pragma once
// The one check of Table1 that the program and varnolet-db both make before reading a
// contact database. Each words the problem found in its own way.
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite/sqlite.h"

namespace varnolet {

struct ContactTableCheck {
    enum class Problem {
        None,
        NoTable,         // no table Table1, in any letter case
        View,            // Table1 is a view
        WithoutRowid,    // Table1 is a WITHOUT ROWID table: it has no row numbers to keep order by
        MissingColumns,  // see missingColumns
        RowidHidden,     // columns named rowid, _rowid_ and oid hide the row numbers
    };
    Problem problem = Problem::None;
    // The contact columns that Table1 lacks, in their index order.
    std::vector<std::string_view> missingColumns;
    // A name for the row number that no column shadows; rows are read in its order.
    std::string rowid = "rowid";
};

// Throws sqlite::Error when the file cannot be read.
[[nodiscard]] ContactTableCheck checkContactTable(const sqlite::Connection& connection);

}  // namespace varnolet
