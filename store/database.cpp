// SPDX-License-Identifier: MIT
#include "store/database.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <type_traits>

#include "store/file_signature.h"
#include "store/single_quoted.h"
#include "store/store_error.h"
#include "store/table_check.h"

namespace varnolet {
namespace {

using sqlite::quoted;

// SQL text holds only the fixed table and column names; every value is bound.
const std::string kTable = quoted(kRecordSource);

std::string columnList(unsigned columns) {
    std::string list;
    for (int i = 0; i < kFieldCount; ++i) {
        if ((columns & (1U << i)) == 0) continue;
        if (!list.empty()) list += ", ";
        list += quoted(kColumnNames[static_cast<std::size_t>(i)]);
    }
    return list;
}

constexpr unsigned kAllColumns = (1U << kFieldCount) - 1;

unsigned editedColumns(const Edits& edits) {
    unsigned columns = 0;
    for (int i = 0; i < kFieldCount; ++i)
        if (edits[static_cast<std::size_t>(i)]) columns |= 1U << i;
    return columns;
}

// SQLite's failure in the user's words, naming the file.
StoreError worded(const sqlite::Error& error, const std::string& path) {
    const std::string file = singleQuoted(path);
    const std::string& detail = error.message();
    switch (error.kind()) {
        case sqlite::ErrorKind::Busy:
            return StoreError("The database file " + file +
                                  " is busy: another program is using it. Nothing was changed; "
                                  "try again in a moment.",
                              StoreErrorKind::Busy);
        case sqlite::ErrorKind::ReadOnly:
            return StoreError("The database file " + file +
                                  " cannot be written (it is read-only). Nothing was saved.",
                              StoreErrorKind::ReadOnly);
        case sqlite::ErrorKind::Damaged:
        case sqlite::ErrorKind::NotADatabase:
            return StoreError("The database file " + file + " is damaged (" + detail + ").");
        case sqlite::ErrorKind::Full:
            return StoreError("The disk that holds " + file + " is full. Nothing was saved.");
        case sqlite::ErrorKind::CannotOpen:
            return StoreError("The database file " + file + " cannot be opened (" + detail + ").");
        case sqlite::ErrorKind::Refused:
            return StoreError("The table in " + file + " refused the contact: " + detail + ".");
        case sqlite::ErrorKind::Other:
            break;
    }
    return StoreError("The database file " + file + " could not be used (" + detail +
                      ", while trying to " + error.action() + ").");
}

// Runs `body`, turning SQLite's failures into the store's.
template <typename Body>
decltype(auto) inUserWords(const std::string& path, Body&& body) {
    try {
        return body();
    } catch (const sqlite::Error& error) {
        throw worded(error, path);
    }
}

// What the first bytes say about a file that is to be opened, before SQLite sees it.
const std::string& checkFileBeforeOpening(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string file = singleQuoted(path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        throw StoreError("The database file " + file +
                             " does not exist. Put a Varnolet database there, or make one with "
                             "\"varnolet-db create\".",
                         StoreErrorKind::NotOpen);
    if (fs::is_directory(status))
        throw StoreError(file + " is a folder, not a database file.", StoreErrorKind::NotOpen);
    if (!fs::is_regular_file(status))
        throw StoreError(file + " is not a regular file.", StoreErrorKind::NotOpen);

    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw StoreError("The database file " + file + " cannot be read (permission denied?).",
                         StoreErrorKind::NotOpen);
    std::string header(100, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(in.gcount()));
    if (header.empty())
        throw StoreError("The database file " + file + " is empty: it holds no contact table.",
                         StoreErrorKind::NotOpen);
    if (header.compare(0, 16, std::string("SQLite format 3\0", 16)) == 0) return path;
    if (isAccessFileHeader(header))
        throw StoreError("The database file " + file +
                             " is a Microsoft Access (Jet) database. Varnolet keeps its contacts "
                             "in SQLite; convert the file with \"varnolet-db import-mdb\".",
                         StoreErrorKind::NotOpen);
    throw StoreError("The file " + file + " is not a Varnolet database (not an SQLite 3 file).",
                     StoreErrorKind::NotOpen);
}

}  // namespace

Database::Database(const std::string& path, bool readOnly,
                   std::chrono::milliseconds busyTimeout) try
    : connection_(checkFileBeforeOpening(path),
                  readOnly ? sqlite::OpenMode::ReadOnly : sqlite::OpenMode::ReadWrite) {
    connection_.setBusyTimeout(busyTimeout);
    connection_.refuseDoubleQuotedStrings();
    connection_.exec("PRAGMA synchronous = FULL", "set up the database");

    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    checkTable();
    prepareStatements();
    release();
} catch (const sqlite::Error& error) {
    throw worded(error, path);
}

void Database::checkTable() {
    using Problem = ContactTableCheck::Problem;
    const std::string file = singleQuoted(path());
    beginRead();
    const ContactTableCheck check = checkContactTable(connection_);
    switch (check.problem) {
        case Problem::None:
            break;
        case Problem::NoTable:
            throw StoreError("The database file " + file + " has no table \"Table1\".",
                             StoreErrorKind::NotOpen);
        case Problem::View:
            throw StoreError("\"Table1\" in the database file " + file +
                                 " is a view, not a table; Varnolet needs a table.",
                             StoreErrorKind::NotOpen);
        case Problem::WithoutRowid:
            throw StoreError("\"Table1\" in the database file " + file +
                                 " is a WITHOUT ROWID table, which Varnolet cannot browse.",
                             StoreErrorKind::NotOpen);
        case Problem::MissingColumns: {
            std::string missing;
            for (std::string_view name : check.missingColumns)
                missing += (missing.empty() ? "\"" : ", \"") + std::string(name) + "\"";
            throw StoreError("The table \"Table1\" in the database file " + file +
                                 " has no column " + missing + ".",
                             StoreErrorKind::NotOpen);
        }
        case Problem::RowidHidden:
            throw StoreError("The table \"Table1\" in the database file " + file +
                                 " has columns named rowid, _rowid_ and oid, which hide the row "
                                 "numbers that Varnolet keeps its order by.",
                             StoreErrorKind::NotOpen);
    }
    rowid_ = check.rowid;
}

sqlite::Statement Database::prepare(const std::string& sql) const {
    return {connection_, sql, "read the contact table"};
}

void Database::prepareStatements() {
    const std::string allColumns = columnList(kAllColumns);
    selectKeys_ = prepare("SELECT " + rowid_ + " FROM " + kTable + " ORDER BY " + rowid_);
    selectRow_ = prepare("SELECT " + allColumns + " FROM " + kTable + " WHERE " + rowid_ + " = ?1");
    deleteRow_ = prepare("DELETE FROM " + kTable + " WHERE " + rowid_ + " = ?1");
    for (int i = 0; i < kFieldCount; ++i) {
        scanColumn_[static_cast<std::size_t>(i)] =
            prepare("SELECT " + rowid_ + ", " + quoted(kColumnNames[static_cast<std::size_t>(i)]) +
                    " FROM " + kTable + " WHERE " + rowid_ + " >= ?1 ORDER BY " + rowid_);
    }
}

std::vector<std::int64_t> Database::loadKeys(std::size_t expected) {
    return inUserWords(path(), [&] {
        beginRead();
        std::vector<std::int64_t> keys;
        keys.reserve(expected + expected / 64);
        selectKeys_.reset();
        while (selectKeys_.step("read the contact table"))
            keys.push_back(selectKeys_.columnInt64(0));
        return keys;
    });
}

std::optional<Value> Database::fetchColumn(int column, std::int64_t key, bool continueScan) {
    return inUserWords(path(), [&]() -> std::optional<Value> {
        beginRead();
        auto& scan = scanColumn_[static_cast<std::size_t>(column)];
        auto& at = scanRowid_[static_cast<std::size_t>(column)];
        // Walking forward steps the open scan, which costs what a plain table scan costs; any
        // other access starts the scan again at the row asked for.
        if (!continueScan || !scan.active() || at > key) {
            scan.reset();
            scan.bind(1, key);
            if (!scan.step("read a contact")) return std::nullopt;
            at = scan.columnInt64(0);
        }
        while (at < key) {
            if (!scan.step("read a contact")) return std::nullopt;
            at = scan.columnInt64(0);
        }
        if (at != key) return std::nullopt;
        return scan.columnValue(1);
    });
}

std::optional<Row> Database::fetchRow(std::int64_t key) {
    return inUserWords(path(), [&]() -> std::optional<Row> {
        beginRead();
        selectRow_.reset();
        selectRow_.bind(1, key);
        if (!selectRow_.step("read a contact")) return std::nullopt;
        Row row;
        for (int i = 0; i < kFieldCount; ++i)
            row[static_cast<std::size_t>(i)] = selectRow_.columnValue(i);
        selectRow_.reset();
        return row;
    });
}

template <typename Body>
auto Database::write(sqlite::Statement& statement, Body body) {
    release();
    if (!sameFile())
        throw StoreError("The database file " + singleQuoted(path()) +
                             " was removed or replaced by another program, so nothing was "
                             "changed. Click Refresh to open it again.",
                         StoreErrorKind::Vanished);
    sqlite::Transaction transaction(connection_, sqlite::Transaction::Kind::Immediate,
                                    "start writing the change");
    writing_ = true;
    // Before the rollback, however the body ends.
    struct Done {
        Database& database;
        sqlite::Statement& statement;
        ~Done() {
            statement.reset();
            database.writing_ = false;
        }
    } done{*this, statement};
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        transaction.commit("finish writing the change");
    } else {
        auto result = body();
        transaction.commit("finish writing the change");
        return result;
    }
}

std::int64_t Database::insert(const Edits& edits) {
    return inUserWords(path(), [&] {
        auto& statement = insertStatement(editedColumns(edits));
        return write(statement, [&] {
            int parameter = 1;
            for (const auto& text : edits)
                if (text) statement.bind(parameter++, *text);
            statement.step("save the new contact");
            statement.reset();
            return connection_.lastInsertRowid();
        });
    });
}

void Database::update(std::int64_t key, const Edits& edits, const Row& shown) {
    inUserWords(path(), [&] {
        auto& statement = updateStatement(editedColumns(edits));
        write(statement, [&] {
            const std::optional<Row> now = fetchRow(key);
            if (!now)
                throw StoreError(
                    "This contact was deleted by another program since it was shown, "
                    "so your changes were not saved. Click Refresh to read the table "
                    "again.",
                    StoreErrorKind::Vanished);
            for (int i = 0; i < kFieldCount; ++i) {
                const auto index = static_cast<std::size_t>(i);
                if (edits[index] && (*now)[index] != shown[index])
                    throw StoreError(
                        "This contact was changed by another program since it was "
                        "shown, so your changes were not saved. Click Refresh to see "
                        "the other version.",
                        StoreErrorKind::Conflict);
            }
            int parameter = 1;
            for (const auto& text : edits)
                if (text) statement.bind(parameter++, *text);
            statement.bind(parameter, key);
            statement.step("save the contact");
            statement.reset();
        });
    });
}

bool Database::remove(std::int64_t key) {
    return inUserWords(path(), [&] {
        return write(deleteRow_, [&] {
            deleteRow_.bind(1, key);
            deleteRow_.step("delete the contact");
            deleteRow_.reset();
            return connection_.changes() > 0;
        });
    });
}

void Database::release() {
    selectKeys_.reset();
    selectRow_.reset();
    for (auto& scan : scanColumn_) scan.reset();
    if (read_) {
        // A read transaction changed nothing, so a failing commit loses nothing; the guard
        // then rolls it back.
        try {
            read_->commit("finish reading");
        } catch (const sqlite::Error&) {
        }
        read_.reset();
    }
}

bool Database::sameFile() const {
    struct stat info {};
    return ::stat(path().c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

void Database::beginRead() {
    if (read_ || writing_) return;
    read_.emplace(connection_, sqlite::Transaction::Kind::Deferred, "read the contact table");
}

sqlite::Statement& Database::insertStatement(unsigned columns) {
    auto found = insertByColumns_.find(columns);
    if (found != insertByColumns_.end()) return found->second;
    std::string placeholders;
    for (int i = 0; i < kFieldCount; ++i)
        if ((columns & (1U << i)) != 0) placeholders += placeholders.empty() ? "?" : ", ?";
    const std::string sql =
        "INSERT INTO " + kTable + " (" + columnList(columns) + ") VALUES (" + placeholders + ")";
    return insertByColumns_.emplace(columns, prepare(sql)).first->second;
}

sqlite::Statement& Database::updateStatement(unsigned columns) {
    auto found = updateByColumns_.find(columns);
    if (found != updateByColumns_.end()) return found->second;
    std::string assignments;
    for (int i = 0; i < kFieldCount; ++i) {
        if ((columns & (1U << i)) == 0) continue;
        if (!assignments.empty()) assignments += ", ";
        assignments += quoted(kColumnNames[static_cast<std::size_t>(i)]) + " = ?";
    }
    const std::string sql =
        "UPDATE " + kTable + " SET " + assignments + " WHERE " + rowid_ + " = ?";
    return updateByColumns_.emplace(columns, prepare(sql)).first->second;
}

}  // namespace varnolet
