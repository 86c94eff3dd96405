// SPDX-License-Identifier: MIT
#pragma once
// The one check of Table1 on a server, which the program and varnolet-db both make: the
// table as it was made (quoted "Table1") or as unquoted SQL makes it (table1), its eight
// columns in either spelling, and the single integer column of its primary key that keeps
// the contacts in order.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact_table.h"
#include "store/postgresql/libpq.h"

namespace varnolet {

struct ServerTableCheck {
    enum class Problem {
        None,
        NoTable,         // no table "Table1" or table1 on the search path
        View,            // it is a view
        MissingColumns,  // see missingColumns
        NoKey,           // no primary key
        WrongKey,        // a primary key of several columns, or not of integers; see key
    };
    Problem problem = Problem::None;
    std::vector<std::string_view> missingColumns;
    // The table's own name ("Table1" or "table1") and its oid, as text.
    std::string name;
    std::string oid;
    // For SQL text: the schema-qualified table, each contact column and the key column,
    // quoted. For WrongKey, `key` names the key's columns as found, unquoted.
    std::string table;
    std::array<std::string, kFieldCount> columns;
    std::string key;
};

// Throws pg::Error when the server cannot be asked.
[[nodiscard]] ServerTableCheck checkServerTable(const pg::Connection& connection);

}  // namespace varnolet
