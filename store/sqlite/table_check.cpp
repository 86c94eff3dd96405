// SPDX-License-Identifier: MIT
#include "store/sqlite/table_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "contact/contact_table.h"

namespace varnolet {
namespace {

constexpr const char* kFindTable =
    "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1 COLLATE NOCASE";
constexpr const char* kTableColumns = "SELECT name FROM pragma_table_info(?1)";
// The names SQLite gives the row number, unless a column of the table takes them.
constexpr std::array<const char*, 3> kRowidAliases = {"rowid", "_rowid_", "oid"};

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace

ContactTableCheck checkContactTable(const sqlite::Connection& connection) {
    using Problem = ContactTableCheck::Problem;
    ContactTableCheck check;
    {
        sqlite::Statement find(connection, kFindTable, "read the list of tables");
        find.bind(1, std::string(kRecordSource));
        if (!find.step("read the list of tables")) {
            check.problem = Problem::NoTable;
            return check;
        }
        if (find.columnValue(0).text == "view") {
            check.problem = Problem::View;
            return check;
        }
        if (find.columnInt64(1) != 0) {
            check.problem = Problem::WithoutRowid;
            return check;
        }
    }
    std::set<std::string> present;
    sqlite::Statement columns(connection, kTableColumns, "read the columns of Table1");
    columns.bind(1, std::string(kRecordSource));
    while (columns.step("read the columns of Table1"))
        present.insert(lower(columns.columnValue(0).text));

    for (std::string_view name : kColumnNames)
        if (present.count(lower(name)) == 0) check.missingColumns.push_back(name);
    if (!check.missingColumns.empty()) {
        check.problem = Problem::MissingColumns;
        return check;
    }
    const auto alias = std::find_if(kRowidAliases.begin(), kRowidAliases.end(),
                                    [&](const char* name) { return present.count(name) == 0; });
    if (alias == kRowidAliases.end()) {
        check.problem = Problem::RowidHidden;
        return check;
    }
    check.rowid = *alias;
    return check;
}

}  // namespace varnolet
