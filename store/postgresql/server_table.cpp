// SPDX-License-Identifier: MIT
#include "store/postgresql/server_table.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace varnolet {
namespace {

constexpr const char* kFindTable =
    "SELECT c.oid::text, c.relkind::text, n.nspname, c.relname "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relname IN ($1, $2) AND c.relkind IN ('r', 'p', 'f', 'v', 'm') "
    "AND pg_catalog.pg_table_is_visible(c.oid) "
    "ORDER BY c.relname = $1 DESC LIMIT 1";
constexpr const char* kColumns =
    "SELECT attname FROM pg_catalog.pg_attribute "
    "WHERE attrelid = $1::oid AND attnum > 0 AND NOT attisdropped";
constexpr const char* kPrimaryKey =
    "SELECT a.attname, t.typname FROM pg_catalog.pg_index i "
    "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, place) "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
    "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
    "WHERE i.indrelid = $1::oid AND i.indisprimary AND k.place <= i.indnkeyatts "
    "ORDER BY k.place";

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace

ServerTableCheck checkServerTable(const pg::Connection& connection) {
    using Problem = ServerTableCheck::Problem;
    ServerTableCheck check;
    const std::string name(kRecordSource);
    const pg::Result found =
        connection.exec(kFindTable, {name, lower(name)}, "read the list of tables");
    if (found.rows() == 0) {
        check.problem = Problem::NoTable;
        return check;
    }
    check.oid = std::string(found.text(0, 0));
    check.name = std::string(found.text(0, 3));
    const std::string_view kind = found.text(0, 1);
    if (kind == "v" || kind == "m") {
        check.problem = Problem::View;
        return check;
    }
    check.table = connection.quoted(found.text(0, 2)) + "." + connection.quoted(check.name);

    std::set<std::string, std::less<>> present;
    const pg::Result columns = connection.exec(kColumns, {check.oid}, "read the columns of Table1");
    for (int row = 0; row < columns.rows(); ++row) present.emplace(columns.text(row, 0));
    for (std::size_t i = 0; i < kColumnNames.size(); ++i) {
        // As made, or as unquoted SQL folds the name.
        std::string column(kColumnNames[i]);
        if (present.count(column) == 0) column = lower(column);
        if (present.count(column) == 0)
            check.missingColumns.push_back(kColumnNames[i]);
        else
            check.columns[i] = connection.quoted(column);
    }
    if (!check.missingColumns.empty()) {
        check.problem = Problem::MissingColumns;
        return check;
    }

    const pg::Result key = connection.exec(kPrimaryKey, {check.oid}, "read the key of Table1");
    if (key.rows() == 0) {
        check.problem = Problem::NoKey;
        return check;
    }
    const std::string_view type = key.text(0, 1);
    if (key.rows() > 1 || (type != "int2" && type != "int4" && type != "int8")) {
        check.problem = Problem::WrongKey;
        for (int row = 0; row < key.rows(); ++row)
            check.key += (row == 0 ? "\"" : ", \"") + std::string(key.text(row, 0)) + "\" (" +
                         std::string(key.text(row, 1)) + ")";
        return check;
    }
    check.key = connection.quoted(key.text(0, 0));
    return check;
}

}  // namespace varnolet
