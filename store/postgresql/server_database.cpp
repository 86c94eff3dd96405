// SPDX-License-Identifier: MIT
#include "store/postgresql/server_database.h"

#include <cstdlib>
#include <set>
#include <utility>

#include "store/write_checks.h"

namespace varnolet {
namespace {

using Problem = ServerTableCheck::Problem;

// How long connecting may take, and sending may go unanswered, unless the name or the
// environment says otherwise: the window never waits longer for a server that is gone.
constexpr const char* kConnectTimeoutSeconds = "10";
constexpr const char* kUnansweredMilliseconds = "10000";
// Rows of one FETCH: few for the first page, so that a short walk reads little, then more.
constexpr int kFirstPage = 64;
constexpr int kLargestPage = 16384;
constexpr int kKeyPage = 65536;

const char* const kKeysCursor = "varnolet_keys";
const std::array<const char*, kFieldCount> kScanCursors = {
    "varnolet_scan_0", "varnolet_scan_1", "varnolet_scan_2", "varnolet_scan_3",
    "varnolet_scan_4", "varnolet_scan_5", "varnolet_scan_6", "varnolet_scan_7"};

bool environmentGives(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::vector<std::pair<std::string, std::string>> serverConnectParameters(const std::string& name) {
    std::vector<std::pair<std::string, std::string>> parameters;
    // Before the name, which overrides them; a service file's own values win over them too.
    const bool service = pg::givesKeyword(name, "service") || environmentGives("PGSERVICE");
    if (!service && !pg::givesKeyword(name, "connect_timeout") &&
        !environmentGives("PGCONNECT_TIMEOUT"))
        parameters.emplace_back("connect_timeout", kConnectTimeoutSeconds);
    if (!service && !pg::givesKeyword(name, "tcp_user_timeout"))
        parameters.emplace_back("tcp_user_timeout", kUnansweredMilliseconds);
    parameters.emplace_back("fallback_application_name", "varnolet");
    parameters.emplace_back("dbname", name);
    // Every text the store handles is UTF-8, whatever PGCLIENTENCODING says.
    parameters.emplace_back("client_encoding", "UTF8");
    return parameters;
}

namespace {

Value valueOf(const pg::Result& result, int row, int column) {
    Value value;
    if (result.isNull(row, column)) return value;
    value.type = Value::Type::Text;
    value.text = std::string(result.text(row, column));
    return value;
}

pg::Parameters keyParameter(std::int64_t key) { return {std::to_string(key)}; }

}  // namespace

std::string serverShownName(const pg::Where& where) {
    std::string host = where.host;
    // libpq may list several hosts to try; the one connected to is named after connecting.
    if (host.empty()) host = "localhost";
    std::string shown = where.user + "@" + host;
    if (!where.port.empty() && where.port != "5432") shown += ":" + where.port;
    shown += "/" + where.database;
    return shown;
}

std::string serverShownName(const std::string& name) {
    std::string error;
    const std::optional<pg::Where> where = pg::parseWhere(name, error);
    if (!where) return "(a server address that cannot be read)";
    if (!where->service.empty() && where->database.empty())
        return "the service '" + where->service + "'";
    return serverShownName(*where);
}

ServerDatabase::ServerDatabase(const std::string& name, const DatabaseSettings& settings)
    : name_(name), settings_(settings), shown_(serverShownName(name)) {
    std::string error;
    if (!pg::parseWhere(name, error))
        throw StoreError("The server address of the contact list cannot be read: " + error + ".",
                         StoreErrorKind::NotOpen);
    try {
        connection_ = std::make_unique<pg::Connection>(serverConnectParameters(name));
        shown_ = serverShownName(connection_->where());
        setUpSession();
        checkTable();
    } catch (const pg::Error& failure) {
        if (failure.action() == "connect" || failure.kind() == pg::ErrorKind::Login)
            throw StoreError("Varnolet could not connect to the contact list " + shown_ + ": " +
                                 failure.message() + ".",
                             StoreErrorKind::NotOpen);
        const StoreError worded = this->worded(failure);
        throw StoreError(worded.description(), StoreErrorKind::NotOpen);
    }
}

ServerDatabase::~ServerDatabase() = default;

void ServerDatabase::setUpSession() {
    const auto ms = [](std::chrono::milliseconds limit) {
        return std::to_string(std::max<long long>(1, limit.count())) + "ms";
    };
    // A lock held by another user ends a wait after the busy timeout; a statement (a
    // trigger that never ends) after the statement timeout.
    const pg::Result settings = connection_->exec(
        "SELECT pg_catalog.set_config('lock_timeout', $1, false), "
        "pg_catalog.set_config('statement_timeout', $2, false), "
        "pg_catalog.set_config('default_transaction_read_only', $3, false), "
        "pg_catalog.current_setting('track_counts')",
        {ms(settings_.busyTimeout), ms(settings_.statementTimeout),
         settings_.readOnly ? "on" : "off"},
        "set up the connection");
    counting_ = settings.text(0, 3) == "on";
}

void ServerDatabase::checkTable() {
    table_ = checkServerTable(*connection_);
    const std::string where = "on " + shown_;
    switch (table_.problem) {
        case Problem::None:
            break;
        case Problem::NoTable:
            throw StoreError("The contact list " + shown_ + " has no table \"Table1\".",
                             StoreErrorKind::NotOpen);
        case Problem::View:
            throw StoreError("\"" + table_.name + "\" " + where +
                                 " is a view, not a table; Varnolet needs a table.",
                             StoreErrorKind::NotOpen);
        case Problem::MissingColumns: {
            std::string missing;
            for (std::string_view column : table_.missingColumns)
                missing += (missing.empty() ? "\"" : ", \"") + std::string(column) + "\"";
            throw StoreError(
                "The table \"" + table_.name + "\" " + where + " has no column " + missing + ".",
                StoreErrorKind::NotOpen);
        }
        case Problem::NoKey:
            throw StoreError("The table \"" + table_.name + "\" " + where +
                                 " has no primary key. Varnolet keeps the contacts in the order "
                                 "of a primary key of one integer column, such as \"id bigint "
                                 "GENERATED ALWAYS AS IDENTITY PRIMARY KEY\".",
                             StoreErrorKind::NotOpen);
        case Problem::WrongKey:
            throw StoreError("The primary key of the table \"" + table_.name + "\" " + where +
                                 " is " + table_.key +
                                 ". Varnolet keeps the contacts in the order of a primary key of "
                                 "one integer column.",
                             StoreErrorKind::NotOpen);
    }
    allColumns_.clear();
    for (const std::string& column : table_.columns)
        allColumns_ += (allColumns_.empty() ? "" : ", ") + column;
}

void ServerDatabase::ensureConnected() {
    if (connection_->ok()) return;
    reading_ = false;
    for (Scan& scan : scans_) scan = Scan{};
    connection_->reset();
    setUpSession();
}

template <typename Body>
auto ServerDatabase::inUserWords(Body&& body) {
    try {
        ensureConnected();
        return body();
    } catch (const pg::Error& error) {
        // A failed read leaves the read transaction failed: the next event starts anew.
        release();
        throw worded(error);
    }
}

StoreError ServerDatabase::worded(const pg::Error& error) const {
    const std::string& detail = error.message();
    switch (error.kind()) {
        case pg::ErrorKind::Lost:
            return StoreError("The server of the contact list " + shown_ + " cannot be reached (" +
                                  detail +
                                  "). Nothing was changed; click Refresh to connect again.",
                              StoreErrorKind::Unreachable);
        case pg::ErrorKind::Login:
            return StoreError(
                "The server of the contact list " + shown_ + " refused the login (" + detail + ").",
                StoreErrorKind::NotOpen);
        case pg::ErrorKind::Busy:
            return StoreError("The contact list " + shown_ +
                                  " is busy: another user is changing this contact. Nothing was "
                                  "changed; try again in a moment.",
                              StoreErrorKind::Busy);
        case pg::ErrorKind::ReadOnly:
            return StoreError("You may not change the list " + shown_ +
                                  ": the server lets you only read it (" + detail +
                                  "). Nothing was saved.",
                              StoreErrorKind::ReadOnly);
        case pg::ErrorKind::TimedOut:
            return StoreError("It took too long to " + error.action() + ": the server of " +
                                  shown_ + " was still at work on it after " +
                                  secondsText(settings_.statementTimeout) +
                                  " (a rule of its table, such as a trigger, may never end), so "
                                  "Varnolet stopped it. Nothing was changed.",
                              StoreErrorKind::TooLong);
        case pg::ErrorKind::Full:
            return StoreError("The server of " + shown_ + " has no room left (" + detail +
                              "). Nothing was saved.");
        case pg::ErrorKind::Refused:
            return StoreError("The table in " + shown_ + " refused the contact: " + detail + ".");
        case pg::ErrorKind::Other:
            break;
    }
    return StoreError("The contact list " + shown_ + " could not be used (" + detail +
                      ", while trying to " + error.action() + ").");
}

void ServerDatabase::beginRead() {
    if (reading_) return;
    connection_->command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
                         "read the contact table");
    reading_ = true;
}

void ServerDatabase::release() {
    for (Scan& scan : scans_) scan = Scan{};
    if (!reading_) return;
    reading_ = false;
    // A read transaction changed nothing, so a failing end loses nothing.
    try {
        if (connection_->ok()) connection_->command("ROLLBACK", "finish reading");
    } catch (const pg::Error&) {
    }
}

std::vector<std::int64_t> ServerDatabase::loadKeys(std::size_t expected) {
    return inUserWords([&] {
        beginRead();
        std::vector<std::int64_t> keys;
        keys.reserve(expected + expected / 64);
        // Binary, in pages: a million keys never sit in one result beside the vector.
        connection_->exec("DECLARE " + std::string(kKeysCursor) + " BINARY NO SCROLL CURSOR FOR " +
                              "SELECT " + table_.key + " FROM " + table_.table + " ORDER BY " +
                              table_.key,
                          {}, "read the contact table");
        const std::string fetch = "FETCH " + std::to_string(kKeyPage) + " FROM " + kKeysCursor;
        for (;;) {
            const pg::Result page = connection_->exec(fetch, {}, "read the contact table", true);
            for (int row = 0; row < page.rows(); ++row) keys.push_back(page.integer(row, 0));
            if (page.rows() < kKeyPage) break;
        }
        connection_->command("CLOSE varnolet_keys", "read the contact table");
        return keys;
    });
}

bool ServerDatabase::stepScan(Scan& scan, int column) {
    if (++scan.row < scan.page.rows()) return true;
    if (scan.ended) return false;
    scan.page = connection_->exec("FETCH " + std::to_string(scan.pageSize) + " FROM " +
                                      kScanCursors[static_cast<std::size_t>(column)],
                                  {}, "read a contact");
    scan.row = 0;
    scan.ended = scan.page.rows() < scan.pageSize;
    scan.pageSize = std::min(scan.pageSize * 8, kLargestPage);
    return scan.page.rows() > 0;
}

std::optional<Value> ServerDatabase::fetchColumn(int column, std::int64_t key, bool continueScan) {
    return inUserWords([&]() -> std::optional<Value> {
        const std::string& name = table_.columns[static_cast<std::size_t>(column)];
        if (!continueScan) {
            const pg::Result one = connection_->exec(
                "SELECT " + name + " FROM " + table_.table + " WHERE " + table_.key + " = $1",
                keyParameter(key), "read a contact");
            if (one.rows() == 0) return std::nullopt;
            return valueOf(one, 0, 0);
        }
        beginRead();
        Scan& scan = scans_[static_cast<std::size_t>(column)];
        const char* cursor = kScanCursors[static_cast<std::size_t>(column)];
        // Walking forward reads on through the open cursor; any other access opens it anew
        // at the row asked for.
        if (!scan.open || scan.page.integer(scan.row, 0) > key) {
            if (scan.open) connection_->command(("CLOSE " + std::string(cursor)).c_str(), "read");
            connection_->exec("DECLARE " + std::string(cursor) + " NO SCROLL CURSOR FOR SELECT " +
                                  table_.key + ", " + name + " FROM " + table_.table + " WHERE " +
                                  table_.key + " >= $1 ORDER BY " + table_.key,
                              keyParameter(key), "read a contact");
            scan = Scan{};
            scan.open = true;
            scan.row = -1;
            scan.pageSize = kFirstPage;
            if (!stepScan(scan, column)) return std::nullopt;
        }
        while (scan.page.integer(scan.row, 0) < key)
            if (!stepScan(scan, column)) return std::nullopt;
        if (scan.page.integer(scan.row, 0) != key) return std::nullopt;
        return valueOf(scan.page, scan.row, 1);
    });
}

Row ServerDatabase::rowOf(const pg::Result& result, int row, int firstColumn) const {
    Row values;
    for (int i = 0; i < kFieldCount; ++i)
        values[static_cast<std::size_t>(i)] = valueOf(result, row, firstColumn + i);
    return values;
}

std::optional<Row> ServerDatabase::fetchRow(std::int64_t key) {
    return inUserWords([&]() -> std::optional<Row> {
        const pg::Result found = connection_->exec(
            "SELECT " + allColumns_ + " FROM " + table_.table + " WHERE " + table_.key + " = $1",
            keyParameter(key), "read a contact");
        if (found.rows() == 0) return std::nullopt;
        return rowOf(found, 0, 0);
    });
}

template <typename Body>
auto ServerDatabase::write(Body&& body) {
    release();
    return inUserWords([&] {
        connection_->command("BEGIN", "start writing the change");
        // The server's counts run on from earlier transactions until it files them away,
        // which it never does inside one: what this write did is the difference.
        if (counting_) before_ = counts();
        // However the body ends, a transaction it leaves open is rolled back.
        struct Rollback {
            const pg::Connection& connection;
            ~Rollback() {
                if (!connection.ok() || !connection.inTransaction()) return;
                try {
                    connection.command("ROLLBACK", "undo the change");
                } catch (const pg::Error&) {
                }
            }
        } rollback{*connection_};
        auto commit = [&] {
            try {
                connection_->command("COMMIT", "finish writing the change");
            } catch (const pg::Error& error) {
                if (error.kind() != pg::ErrorKind::Lost) throw;
                throw StoreError("The connection to the server of " + shown_ +
                                     " was lost while the change was being stored, so it is not "
                                     "known whether it was. Click Refresh to see the contact as "
                                     "stored.",
                                 StoreErrorKind::Unreachable);
            }
        };
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            commit();
        } else {
            auto result = body();
            commit();
            return result;
        }
    });
}

ServerDatabase::Counts ServerDatabase::counts() const {
    const pg::Result result = connection_->exec(
        "SELECT pg_catalog.pg_stat_get_xact_tuples_inserted($1::oid), "
        "pg_catalog.pg_stat_get_xact_tuples_updated($1::oid), "
        "pg_catalog.pg_stat_get_xact_tuples_deleted($1::oid)",
        {table_.oid}, "check the change");
    return {result.integer(0, 0), result.integer(0, 1), result.integer(0, 2)};
}

void ServerDatabase::checkOnlyThisRow(std::int64_t key, const Counts& expected,
                                      std::string_view doing, bool deleting) const {
    if (!counting_) return;
    Counts done = counts();
    done.inserted -= before_.inserted;
    done.updated -= before_.updated;
    done.deleted -= before_.deleted;
    if (done.inserted == expected.inserted && done.updated == expected.updated &&
        done.deleted == expected.deleted)
        return;
    OtherChanges others;
    others.added = std::max<std::int64_t>(0, done.inserted - expected.inserted);
    others.deleted = std::max<std::int64_t>(0, done.deleted - expected.deleted);
    // The server counts row versions, not rows: more updates than asked may all be of this
    // contact (a trigger that changes its own row again). The rows this transaction wrote
    // tell them apart; rows it deleted are out of sight, and counted above.
    if (done.updated != expected.updated || others.added > 0) {
        const pg::Result written = connection_->exec(
            "SELECT " + table_.key + " FROM " + table_.table +
                " WHERE xmin = ((pg_catalog.txid_current() % 4294967296)::text)::xid",
            {}, "check the change");
        std::set<std::int64_t> rows;
        for (int row = 0; row < written.rows(); ++row) rows.insert(written.integer(row, 0));
        rows.erase(key);
        others.changed =
            std::max<std::int64_t>(0, static_cast<std::int64_t>(rows.size()) - others.added);
    }
    if (others.added == 0 && others.changed == 0 && others.deleted == 0) return;
    throw otherContactsError(doing, others, shown_, deleting);
}

std::int64_t ServerDatabase::insert(const Edits& edits) {
    return write([&] {
        std::string columns;
        std::string placeholders;
        pg::Parameters values;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            if (!edits[i]) continue;
            values.push_back(*edits[i]);
            columns += (columns.empty() ? "" : ", ") + table_.columns[i];
            placeholders += (placeholders.empty() ? "$" : ", $") + std::to_string(values.size());
        }
        const pg::Result inserted =
            connection_->exec("INSERT INTO " + table_.table + " (" + columns + ") VALUES (" +
                                  placeholders + ") RETURNING " + table_.key,
                              values, "save the new contact");
        if (inserted.rows() == 0)
            throw StoreError("The table in " + shown_ +
                             " did not store the new contact and gave no reason: one of its "
                             "rules (such as a trigger) set it aside. Nothing was saved.");
        const std::int64_t key = inserted.integer(0, 0);
        checkOnlyThisRow(key, {1, 0, 0}, "Saving the new contact", false);
        const pg::Result stored = connection_->exec(
            "SELECT " + allColumns_ + " FROM " + table_.table + " WHERE " + table_.key + " = $1",
            keyParameter(key), "save the new contact");
        if (stored.rows() == 0)
            throw StoreError("The table in " + shown_ +
                             " did not store the new contact and gave no reason: one of its "
                             "rules (such as a trigger) set it aside. Nothing was saved.");
        checkTypedTexts(edits, rowOf(stored, 0, 0), shown_);
        return key;
    });
}

void ServerDatabase::update(std::int64_t key, const Edits& edits, const Row& shown) {
    write([&] {
        // The row stays locked until the end: nobody changes it between the look and the
        // write. Another user's lock ends the wait after the busy timeout.
        const pg::Result locked =
            connection_->exec("SELECT " + allColumns_ + " FROM " + table_.table + " WHERE " +
                                  table_.key + " = $1 FOR UPDATE",
                              keyParameter(key), "save the contact");
        if (locked.rows() == 0)
            throw StoreError(
                "This contact was deleted by another program since it was shown, "
                "so your changes were not saved. Click Refresh to read the table "
                "again.",
                StoreErrorKind::Vanished);
        const Row now = rowOf(locked, 0, 0);
        for (std::size_t i = 0; i < edits.size(); ++i)
            if (edits[i] && now[i] != shown[i])
                throw StoreError(
                    "This contact was changed by another program since it was "
                    "shown, so your changes were not saved. Click Refresh to see "
                    "the other version.",
                    StoreErrorKind::Conflict);
        std::string assignments;
        pg::Parameters values;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            if (!edits[i]) continue;
            values.push_back(*edits[i]);
            assignments += (assignments.empty() ? "" : ", ") + table_.columns[i] + " = $" +
                           std::to_string(values.size());
        }
        values.push_back(std::to_string(key));
        const pg::Result updated =
            connection_->exec("UPDATE " + table_.table + " SET " + assignments + " WHERE " +
                                  table_.key + " = $" + std::to_string(values.size()),
                              values, "save the contact");
        if (updated.affected() == 0)
            throw StoreError("The table in " + shown_ +
                             " did not store your changes to this contact and gave no "
                             "reason: one of its rules (such as a trigger) set them aside. "
                             "Nothing was saved.");
        checkOnlyThisRow(key, {0, 1, 0}, "Saving your changes", false);
        const pg::Result stored = connection_->exec(
            "SELECT " + allColumns_ + " FROM " + table_.table + " WHERE " + table_.key + " = $1",
            keyParameter(key), "save the contact");
        if (stored.rows() == 0)
            throw StoreError(
                "Saving your changes would have deleted this contact (a rule of "
                "the table in " +
                shown_ + " does that). Nothing was saved.");
        const Row after = rowOf(stored, 0, 0);
        checkTypedTexts(edits, after, shown_);
        checkUntouched(edits, now, after, shown_);
    });
}

bool ServerDatabase::remove(std::int64_t key) {
    return write([&] {
        const pg::Result deleted =
            connection_->exec("DELETE FROM " + table_.table + " WHERE " + table_.key + " = $1",
                              keyParameter(key), "delete the contact");
        if (deleted.affected() == 0) {
            checkOnlyThisRow(key, {0, 0, 0}, "Deleting this contact", true);
            const pg::Result still = connection_->exec(
                "SELECT 1 FROM " + table_.table + " WHERE " + table_.key + " = $1",
                keyParameter(key), "delete the contact");
            if (still.rows() > 0)
                throw StoreError("The table in " + shown_ +
                                 " kept this contact: one of its rules set the deletion aside. "
                                 "Nothing was deleted.");
            return false;
        }
        checkOnlyThisRow(key, {0, 0, 1}, "Deleting this contact", true);
        return true;
    });
}

}  // namespace varnolet
