// SPDX-License-Identifier: MIT
#include "contact_server/server_list.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <string_view>

#include "contact_file/interrupt.h"
#include "platform/single_quoted.h"
#include "store/database.h"
#include "store/postgresql/libpq.h"
#include "store/postgresql/server_database.h"
#include "store/postgresql/server_table.h"
#include "store/write_checks.h"

namespace varnolet::tools {
namespace {

using Problem = ServerTableCheck::Problem;

// Contacts of one INSERT: eight values each, far below the server's 65535 parameters, and
// few round trips for a million contacts.
constexpr std::size_t kBatchRows = 500;
// Rows of one FETCH when reading a list.
constexpr int kFetchRows = 2000;
// One statement of varnolet-db (a batch of contacts, through the table's triggers) may run
// this long: a trigger that never ends stops the command instead of hanging it.
constexpr std::chrono::milliseconds kStatementTimeout{30000};

std::string milliseconds(std::chrono::milliseconds limit) {
    return std::to_string(limit.count()) + "ms";
}

// Whether a server name carries a password, which the messages of libpq about a name it
// cannot read may quote.
bool mayHoldPassword(const std::string& name) {
    const std::size_t scheme = name.find("://");
    const std::size_t authorityBegin = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t authorityEnd = name.find_first_of("/?", authorityBegin);
    const std::string_view authority =
        std::string_view(name).substr(authorityBegin, authorityEnd - authorityBegin);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string::npos)
        return true;
    return name.find("password") != std::string::npos;
}

std::string createTableSql(const pg::Connection& connection) {
    std::string sql = "CREATE TABLE " + connection.quoted(kRecordSource) + " (" +
                      connection.quoted("id") + " bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (std::string_view column : kColumnNames) sql += ", " + connection.quoted(column) + " text";
    return sql + ")";
}

std::optional<std::string> valueOf(const pg::Result& result, int row, int column) {
    if (result.isNull(row, column)) return std::nullopt;
    return std::string(result.text(row, column));
}

}  // namespace

std::string serverListLabel(const std::string& name) { return serverShownName(name); }

ServerList::ServerList(const std::string& name, bool readOnly) : label_(serverShownName(name)) {
    std::string error;
    if (!pg::parseWhere(name, error))
        throw ToolError("The server address of the contact list cannot be read" +
                        (mayHoldPassword(name) ? std::string() : ": " + error) + ".");
    try {
        connection_ = std::make_unique<pg::Connection>(serverConnectParameters(name));
        label_ = serverShownName(connection_->where());
        // Another user's lock ends a wait after the window's busy timeout.
        (void)connection_->exec(
            "SELECT pg_catalog.set_config('lock_timeout', $1, false), "
            "pg_catalog.set_config('statement_timeout', $2, false), "
            "pg_catalog.set_config('default_transaction_read_only', $3, false)",
            {milliseconds(DatabaseSettings{}.busyTimeout), milliseconds(kStatementTimeout),
             readOnly ? "on" : "off"},
            "set up the connection");
    } catch (const pg::Error& failure) {
        if (failure.action() == "connect")
            throw ToolError("Cannot connect to the contact list " + singleQuoted(label_) + ": " +
                            failure.message() + ".");
        throw worded(failure, false);
    }
}

ServerList::~ServerList() = default;

ToolError ServerList::worded(const std::exception& failure, bool writing) const {
    const auto* error = dynamic_cast<const pg::Error*>(&failure);
    if (error == nullptr) return ToolError(failure.what());
    const std::string list = singleQuoted(label_);
    const std::string nothing = writing ? "; nothing was written." : ".";
    const std::string& detail = error->message();
    switch (error->kind()) {
        case pg::ErrorKind::Lost:
            return ToolError("The server of " + list + " cannot be reached (" + detail + ")" +
                             nothing);
        case pg::ErrorKind::Login:
            return ToolError("The server of " + list + " refused the login (" + detail + ").");
        case pg::ErrorKind::Busy:
            return ToolError(list + " is being changed by another user or program" +
                             (writing ? "; nothing was written. Try again" : ". Try again") +
                             " when they have finished.");
        case pg::ErrorKind::ReadOnly:
            return ToolError("You may not change the list " + list + " (" + detail + ")" + nothing);
        case pg::ErrorKind::TimedOut:
            return ToolError("It took too long to " + error->action() + ": the server of " + list +
                             " was still at work on it after " + secondsText(kStatementTimeout) +
                             " (a rule of its table, such as a trigger, may never end), so "
                             "varnolet-db stopped it" +
                             nothing);
        case pg::ErrorKind::Full:
            return ToolError("The server of " + list + " has no room left (" + detail + ")" +
                             nothing);
        case pg::ErrorKind::Refused:
            return ToolError("The table on " + list + " refused a contact: " + detail + nothing);
        case pg::ErrorKind::Other:
            break;
    }
    return ToolError("Cannot " + error->action() + " on " + list + ": " + detail + nothing);
}

std::unique_ptr<ServerTableCheck> ServerList::checkTable() const {
    auto check = std::make_unique<ServerTableCheck>(checkServerTable(*connection_));
    const std::string list = singleQuoted(label_);
    switch (check->problem) {
        case Problem::None:
            break;
        case Problem::NoTable:
            throw ToolError(list + " has no table Table1; 'varnolet-db create' makes one.");
        case Problem::View:
            throw ToolError(list + ": " + check->name + " is a view, not a table.");
        case Problem::MissingColumns: {
            std::string missing;
            for (std::string_view column : check->missingColumns)
                missing += (missing.empty() ? "" : ", ") + std::string(column);
            throw ToolError(list + ": " + check->name + " lacks the column(s) " + missing + ".");
        }
        case Problem::NoKey:
            throw ToolError(list + ": " + check->name +
                            " has no primary key. Varnolet keeps the contacts in the order of a "
                            "primary key of one integer column, such as \"id bigint GENERATED "
                            "ALWAYS AS IDENTITY PRIMARY KEY\".");
        case Problem::WrongKey:
            throw ToolError(list + ": the primary key of " + check->name + " is " + check->key +
                            ". Varnolet keeps the contacts in the order of a primary key of one "
                            "integer column.");
    }
    return check;
}

ServerContactTarget::ServerContactTarget(const std::string& name, Mode mode) : list_(name, false) {
    const pg::Connection& connection = list_.connection();
    try {
        connection.command("BEGIN", "begin writing");
        bool made = false;
        if (mode != Mode::Existing) {
            const ServerTableCheck found = checkServerTable(connection);
            if (mode == Mode::NewTable && found.problem != Problem::NoTable)
                throw ToolError(singleQuoted(list_.label()) + " already has a table " + found.name +
                                "; varnolet-db never replaces a list. Add to it with --append, "
                                "or choose another database.");
            if (found.problem == Problem::NoTable) {
                connection.command(createTableSql(connection).c_str(), "make the table");
                made = true;
            }
        }
        table_ = list_.checkTable();
        if (!made) {
            // Other writers wait until the end: the rows compared against stay as they are.
            // Readers, such as the window, go on reading.
            connection.command(
                ("LOCK TABLE " + table_->table + " IN SHARE ROW EXCLUSIVE MODE").c_str(),
                "lock the table");
            connection.command(
                ("DECLARE varnolet_existing NO SCROLL CURSOR FOR SELECT " + table_->key + ", " +
                 [&] {
                     std::string columns;
                     for (const std::string& column : table_->columns)
                         columns += (columns.empty() ? "" : ", ") + column;
                     return columns;
                 }() +
                 " FROM " + table_->table)
                    .c_str(),
                "read the contacts");
            const std::string fetch =
                "FETCH " + std::to_string(kFetchRows) + " FROM varnolet_existing";
            ContactRow row;
            for (;;) {
                const pg::Result page = connection.exec(fetch, {}, "read the contacts");
                for (int i = 0; i < page.rows(); ++i) {
                    for (int column = 0; column < kFieldCount; ++column)
                        row[static_cast<std::size_t>(column)] = valueOf(page, i, column + 1);
                    existing_.emplace_back(contactHash(row), page.integer(i, 0));
                }
                if (page.rows() < kFetchRows) break;
            }
            connection.command("CLOSE varnolet_existing", "read the contacts");
            std::sort(existing_.begin(), existing_.end());
        }
    } catch (const pg::Error& error) {
        throw list_.worded(error, true);
    }
    for (const std::string& column : table_->columns)
        insertColumns_ += (insertColumns_.empty() ? "" : ", ") + column;
}

// A transaction left open is rolled back with the connection, which the server does as well
// when the program ends without a word.
ServerContactTarget::~ServerContactTarget() = default;

bool ServerContactTarget::add(const ContactRow& row) {
    stopIfInterrupted();
    const long long number = ++seen_;
    for (std::size_t i = 0; i < row.size(); ++i)
        if (row[i] && row[i]->find('\0') != std::string::npos)
            throw ToolError(contactLabel(number, row) + ": the " + std::string(kColumnNames[i]) +
                            " value holds a NUL byte, which a list on a server cannot hold; "
                            "nothing was written.");
    Pending& pending = pending_.emplace_back();
    pending.row = row;
    pending.number = number;
    if (!existing_.empty()) {
        const auto same =
            std::equal_range(existing_.begin(), existing_.end(),
                             std::pair<std::uint64_t, std::int64_t>(contactHash(row), INT64_MIN),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = same.first; it != same.second; ++it)
            pending.candidates.push_back(it->second);
    }
    if (pending_.size() >= kBatchRows) flush();
    // Whether it is a duplicate is known at the next flush; the counts say it at the end.
    return true;
}

void ServerContactTarget::flush() {
    if (pending_.empty()) return;
    // The rows that the pending contacts may equal, by key, in their text form, as the
    // hashes were made.
    std::string keys;
    for (const Pending& pending : pending_)
        for (const std::int64_t key : pending.candidates) {
            // Appended, not joined with +: GCC 12 warns falsely of that (-Wrestrict).
            keys += keys.empty() ? '{' : ',';
            keys += std::to_string(key);
        }
    std::vector<std::pair<std::int64_t, ContactRow>> before;
    if (!keys.empty()) {
        try {
            const pg::Result found = list_.connection().exec(
                "SELECT " + table_->key + ", " + insertColumns_ + " FROM " + table_->table +
                    " WHERE " + table_->key + " = ANY($1::bigint[])",
                {keys + "}"}, "compare the contacts");
            for (int i = 0; i < found.rows(); ++i) {
                ContactRow row;
                for (int column = 0; column < kFieldCount; ++column)
                    row[static_cast<std::size_t>(column)] = valueOf(found, i, column + 1);
                before.emplace_back(found.integer(i, 0), std::move(row));
            }
        } catch (const pg::Error& error) {
            throw list_.worded(error, true);
        }
        std::sort(before.begin(), before.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<Pending*> rows;
    for (Pending& pending : pending_) {
        const bool duplicate =
            std::any_of(pending.candidates.begin(), pending.candidates.end(), [&](auto key) {
                const auto it = std::lower_bound(
                    before.begin(), before.end(), key,
                    [](const auto& entry, std::int64_t wanted) { return entry.first < wanted; });
                return it != before.end() && it->first == key && it->second == pending.row;
            });
        if (duplicate)
            ++duplicates_;
        else
            rows.push_back(&pending);
    }
    if (!rows.empty()) insertRows(rows);
    added_ += static_cast<long long>(rows.size());
    pending_.clear();
}

const std::string& ServerContactTarget::insertSql(std::size_t rows) {
    std::string& sql = rows == kBatchRows ? fullBatchSql_ : otherSql_;
    if (!sql.empty() && (rows == kBatchRows || otherRows_ == rows)) return sql;
    sql = "INSERT INTO " + table_->table + " (" + insertColumns_ + ") VALUES ";
    std::size_t parameter = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? "(" : ", (";
        for (int i = 0; i < kFieldCount; ++i) {
            sql += i == 0 ? "$" : ", $";
            sql += std::to_string(++parameter);
        }
        sql += ')';
    }
    sql += " RETURNING " + insertColumns_;
    if (rows != kBatchRows) otherRows_ = rows;
    return sql;
}

void ServerContactTarget::insertRows(const std::vector<Pending*>& rows) {
    pg::Parameters values;
    values.reserve(rows.size() * kFieldCount);
    for (Pending* pending : rows)
        for (auto& value : pending->row) values.push_back(std::move(value));
    pg::Result stored;
    try {
        stored = list_.connection().exec(insertSql(rows.size()), values, "add the contacts");
    } catch (const pg::Error& error) {
        throw list_.worded(error, true);
    }
    const std::string list = singleQuoted(list_.label());
    // The rows come back in the order of VALUES, each as the table stored it.
    if (static_cast<std::size_t>(stored.rows()) != rows.size())
        throw ToolError("The table on " + list + " did not store " +
                        std::to_string(rows.size() - static_cast<std::size_t>(stored.rows())) +
                        " of the contacts and gave no reason: one of its rules (such as a "
                        "trigger) set them aside; nothing was written.");
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (int i = 0; i < kFieldCount; ++i) {
            const auto& typed = values[row * kFieldCount + static_cast<std::size_t>(i)];
            const int at = static_cast<int>(row);
            if (stored.isNull(at, i) ? !typed : typed && stored.text(at, i) == *typed) continue;
            const auto kept = valueOf(stored, at, i);
            ContactRow given;
            for (std::size_t column = 0; column < given.size(); ++column)
                given[column] = values[row * kFieldCount + column];
            throw ToolError("The table on " + list + " would not store " +
                            contactLabel(rows[row]->number, given) + " as given: its " +
                            std::string(kColumnNames[static_cast<std::size_t>(i)]) + " " +
                            (typed ? excerpt(*typed) : std::string("NULL")) +
                            " would be stored as " + (kept ? excerpt(*kept) : "NULL") +
                            " (a rule of the table, such as a trigger or the column's type, "
                            "does that); nothing was written.");
        }
    }
}

void ServerContactTarget::checkCounts() {
    const pg::Connection& connection = list_.connection();
    const pg::Result tracking = connection.exec("SELECT pg_catalog.current_setting('track_counts')",
                                                {}, "check the contacts");
    if (tracking.text(0, 0) != "on") return;
    // The server's own count of the rows this transaction wrote to the table, through
    // triggers and rules too, against what was asked: the contacts added, nothing else.
    const pg::Result counts = connection.exec(
        "SELECT pg_catalog.pg_stat_get_xact_tuples_inserted($1::oid), "
        "pg_catalog.pg_stat_get_xact_tuples_updated($1::oid), "
        "pg_catalog.pg_stat_get_xact_tuples_deleted($1::oid)",
        {table_->oid}, "check the contacts");
    OtherChanges others;
    others.added = std::max<long long>(0, counts.integer(0, 0) - added_);
    others.changed = counts.integer(0, 1);
    others.deleted = counts.integer(0, 2);
    if (others.added == 0 && others.changed == 0 && others.deleted == 0) return;
    throw ToolError(otherContactsError(added_ == 1 ? "Adding the contact" : "Adding the contacts",
                                       others, singleQuoted(list_.label()), false)
                        .description());
}

void ServerContactTarget::commit() {
    stopIfInterrupted();
    flush();
    try {
        checkCounts();
        list_.connection().command("COMMIT", "store the contacts");
    } catch (const pg::Error& error) {
        if (error.kind() == pg::ErrorKind::Lost && error.action() == "store the contacts")
            throw ToolError("The connection to the server of " + singleQuoted(list_.label()) +
                            " was lost while the contacts were being stored, so it is not "
                            "known whether they were.");
        throw list_.worded(error, true);
    }
}

ServerContactReader::ServerContactReader(const std::string& name) : list_(name, true) {
    try {
        // One snapshot: the export is the list as it stood at one moment.
        list_.connection().command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
                                   "read the contacts");
        table_ = list_.checkTable();
    } catch (const pg::Error& error) {
        throw list_.worded(error, false);
    }
}

ServerContactReader::~ServerContactReader() = default;

void ServerContactReader::forEach(const std::function<void(const ContactRow&)>& visit) {
    const pg::Connection& connection = list_.connection();
    std::string columns;
    for (const std::string& column : table_->columns)
        columns += (columns.empty() ? "" : ", ") + column;
    try {
        connection.command(("DECLARE varnolet_export NO SCROLL CURSOR FOR SELECT " + columns +
                            " FROM " + table_->table + " ORDER BY " + table_->key)
                               .c_str(),
                           "read the contacts");
        const std::string fetch = "FETCH " + std::to_string(kFetchRows) + " FROM varnolet_export";
        ContactRow row;
        for (;;) {
            const pg::Result page = connection.exec(fetch, {}, "read the contacts");
            for (int i = 0; i < page.rows(); ++i) {
                stopIfInterrupted();
                for (int column = 0; column < kFieldCount; ++column)
                    row[static_cast<std::size_t>(column)] = valueOf(page, i, column);
                visit(row);
            }
            if (page.rows() < kFetchRows) break;
        }
        connection.command("CLOSE varnolet_export", "read the contacts");
    } catch (const pg::Error& error) {
        throw list_.worded(error, false);
    }
}

}  // namespace varnolet::tools
