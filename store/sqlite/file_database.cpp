// SPDX-License-Identifier: MIT
#include "store/sqlite/file_database.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <type_traits>
#include <vector>

#include "platform/single_quoted.h"
#include "store/file_signature.h"
#include "store/sqlite/table_check.h"
#include "store/store_error.h"
#include "store/write_checks.h"

namespace varnolet {
namespace {

using sqlite::quoted;
using sqlite::RowChange;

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

// SQLite's failure in the user's words, naming the file. `limit` is the statement timeout.
StoreError worded(const sqlite::Error& error, const std::string& path,
                  std::chrono::milliseconds limit) {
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
        case sqlite::ErrorKind::TimedOut:
            return StoreError("It took too long to " + error.action() + ": the database file " +
                                  file + " was still at work on it after " + secondsText(limit) +
                                  " (a rule of its table, such as a trigger, may never end), so "
                                  "Varnolet stopped it. Nothing was changed.",
                              StoreErrorKind::TooLong);
        case sqlite::ErrorKind::Other:
            break;
    }
    return StoreError("The database file " + file + " could not be used (" + detail +
                      ", while trying to " + error.action() + ").");
}

// Runs `body`, turning SQLite's failures into the store's.
template <typename Body>
decltype(auto) inUserWords(const sqlite::Connection& connection, Body&& body) {
    try {
        return body();
    } catch (const sqlite::Error& error) {
        throw worded(error, connection.path(), connection.statementTimeout());
    }
}

// What the first bytes say about a file that is to be opened, before SQLite sees it.
const std::string& checkFileBeforeOpening(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string file = singleQuoted(path);
    std::error_code error;
    const fs::file_status status = fs::status(platform::pathFromString(path), error);
    if (!fs::exists(status))
        throw StoreError("The database file " + file + " does not exist.", StoreErrorKind::Missing);
    if (fs::is_directory(status))
        throw StoreError(file + " is a folder, not a database file.", StoreErrorKind::NotOpen);
    if (!fs::is_regular_file(status))
        throw StoreError(file + " is not a regular file.", StoreErrorKind::NotOpen);

    std::ifstream in(platform::pathFromString(path), std::ios::binary);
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
                             "in SQLite.",
                         StoreErrorKind::AccessFile);
    throw StoreError("The file " + file + " is not a Varnolet database (not an SQLite 3 file).",
                     StoreErrorKind::NotOpen);
}

}  // namespace

void FileDatabase::checkFile(const std::string& path) { (void)checkFileBeforeOpening(path); }

std::string FileDatabase::shownName() const { return singleQuoted(path()); }

FileDatabase::FileDatabase(const std::string& path, const DatabaseSettings& settings) try
    : connection_(checkFileBeforeOpening(path),
                  settings.readOnly ? sqlite::OpenMode::ReadOnly : sqlite::OpenMode::ReadWrite) {
    connection_.setBusyTimeout(settings.busyTimeout);
    connection_.setStatementTimeout(settings.statementTimeout);
    connection_.refuseDoubleQuotedStrings();
    connection_.exec("PRAGMA synchronous = FULL", "set up the database");

    identity_ = platform::fileIdentity(path);
    checkTable();
    prepareStatements();
    release();
} catch (const sqlite::Error& error) {
    throw worded(error, path, settings.statementTimeout);
}

void FileDatabase::checkTable() {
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

sqlite::Statement FileDatabase::prepare(const std::string& sql) const {
    return {connection_, sql, "read the contact table"};
}

void FileDatabase::prepareStatements() {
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

std::vector<std::int64_t> FileDatabase::loadKeys(std::size_t expected) {
    return inUserWords(connection_, [&] {
        beginRead();
        std::vector<std::int64_t> keys;
        keys.reserve(expected + expected / 64);
        selectKeys_.reset();
        while (selectKeys_.step("read the contact table"))
            keys.push_back(selectKeys_.columnInt64(0));
        return keys;
    });
}

std::optional<Value> FileDatabase::fetchColumn(int column, std::int64_t key, bool continueScan) {
    return inUserWords(connection_, [&]() -> std::optional<Value> {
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

std::optional<Row> FileDatabase::fetchRow(std::int64_t key) {
    return inUserWords(connection_, [&]() -> std::optional<Row> {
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
auto FileDatabase::write(sqlite::Statement& statement, Body body) {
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
        FileDatabase& database;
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

std::int64_t FileDatabase::insert(const Edits& edits) {
    return inUserWords(connection_, [&] {
        auto& statement = insertStatement(editedColumns(edits));
        return write(statement, [&] {
            std::optional<std::int64_t> key;
            {
                const sqlite::ChangeWatch watch(connection_, kRecordSource);
                int parameter = 1;
                for (const auto& text : edits)
                    if (text) statement.bind(parameter++, *text);
                statement.step("save the new contact");
                statement.reset();
                key = insertedRow(watch);
            }
            // A rule of the table set the row aside, or removed it again at once.
            const std::optional<Row> stored = key ? fetchRow(*key) : std::nullopt;
            if (!stored)
                throw StoreError("The table in " + singleQuoted(path()) +
                                 " did not store the new contact and gave no reason: one of its "
                                 "rules (such as a column whose values must be unique) set it "
                                 "aside. Nothing was saved.");
            checkTypedTexts(edits, *stored, shownName());
            return *key;
        });
    });
}

void FileDatabase::update(std::int64_t key, const Edits& edits, const Row& shown) {
    inUserWords(connection_, [&] {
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
            bool written = false;
            {
                const sqlite::ChangeWatch watch(connection_, kRecordSource);
                int parameter = 1;
                for (const auto& text : edits)
                    if (text) statement.bind(parameter++, *text);
                statement.bind(parameter, key);
                statement.step("save the contact");
                statement.reset();
                written = onlyThisRow(watch, key, RowChange::Kind::Update, "Saving your changes");
            }
            if (!written)
                throw StoreError("The table in " + singleQuoted(path()) +
                                 " did not store your changes to this contact and gave no "
                                 "reason: one of its rules (such as a column whose values must "
                                 "be unique) set them aside. Nothing was saved.");
            const std::optional<Row> stored = fetchRow(key);
            if (!stored)
                throw StoreError(
                    "Saving your changes would have deleted this contact (a rule of "
                    "the table in " +
                    singleQuoted(path()) + " does that). Nothing was saved.");
            checkTypedTexts(edits, *stored, shownName());
            checkUntouched(edits, *now, *stored, shownName());
        });
    });
}

bool FileDatabase::remove(std::int64_t key) {
    return inUserWords(connection_, [&] {
        return write(deleteRow_, [&] {
            bool removed = false;
            {
                const sqlite::ChangeWatch watch(connection_, kRecordSource);
                deleteRow_.bind(1, key);
                deleteRow_.step("delete the contact");
                deleteRow_.reset();
                removed = onlyThisRow(watch, key, RowChange::Kind::Delete, "Deleting this contact");
            }
            if (!removed && fetchRow(key))
                throw StoreError("The table in " + singleQuoted(path()) +
                                 " kept this contact: one of its rules set the deletion aside. "
                                 "Nothing was deleted.");
            return removed;
        });
    });
}

std::optional<std::int64_t> FileDatabase::insertedRow(const sqlite::ChangeWatch& watch,
                                                      std::string_view doing,
                                                      std::string_view nothing) const {
    const auto& changes = watch.changes();
    const auto inserted = std::find_if(changes.begin(), changes.end(), [](const RowChange& c) {
        return c.kind == RowChange::Kind::Insert;
    });
    const std::optional<std::int64_t> key =
        inserted == changes.end() ? std::nullopt : std::optional(inserted->newRowid);
    const auto refuse = [&] {
        return otherContacts(doing, watch, key, RowChange::Kind::Insert, nothing);
    };
    if (!watch.complete()) throw refuse();
    if (!key) {
        if (!changes.empty()) throw refuse();
        return std::nullopt;
    }
    // Later changes to the new row itself (a trigger filling a column) are the table's own.
    for (const RowChange& change : changes) {
        if (&change == &*inserted) continue;
        const bool sameRow = change.kind == RowChange::Kind::Update && change.oldRowid == *key &&
                             change.newRowid == *key;
        if (change.kind == RowChange::Kind::Delete && change.oldRowid == *key) return std::nullopt;
        if (!sameRow) throw refuse();
    }
    return key;
}

bool FileDatabase::onlyThisRow(const sqlite::ChangeWatch& watch, std::int64_t key,
                               RowChange::Kind kind, std::string_view doing) const {
    if (!watch.complete()) throw otherContacts(doing, watch, key, kind);
    bool found = false;
    for (const RowChange& change : watch.changes()) {
        const bool thisRow = change.kind == kind && change.oldRowid == key &&
                             (kind == RowChange::Kind::Delete || change.newRowid == key);
        // Further changes to the row itself, before it is deleted, are the table's own.
        const bool sameRowBefore = kind == RowChange::Kind::Delete &&
                                   change.kind == RowChange::Kind::Update && !found &&
                                   change.oldRowid == key && change.newRowid == key;
        if (!thisRow && !sameRowBefore) throw otherContacts(doing, watch, key, kind);
        found = found || thisRow;
    }
    return found;
}

StoreError FileDatabase::otherContacts(std::string_view doing, const sqlite::ChangeWatch& watch,
                                       std::optional<std::int64_t> key, RowChange::Kind kind,
                                       std::string_view nothing) const {
    if (nothing.empty())
        nothing = kind == RowChange::Kind::Delete ? "Nothing was deleted." : "Nothing was saved.";
    if (!watch.complete())
        return StoreError(std::string(doing) +
                          " could not be checked for changes to other contacts (too little "
                          "memory). " +
                          std::string(nothing));
    // Each other contact once, by what happened to it last.
    std::map<std::int64_t, RowChange::Kind> others;
    for (const RowChange& change : watch.changes()) {
        const std::int64_t row =
            change.kind == RowChange::Kind::Insert ? change.newRowid : change.oldRowid;
        if (row != key) others[row] = change.kind;
    }
    OtherChanges counts;
    for (const auto& [row, what] : others) {
        if (what == RowChange::Kind::Insert) ++counts.added;
        if (what == RowChange::Kind::Update) ++counts.changed;
        if (what == RowChange::Kind::Delete) ++counts.deleted;
    }
    return otherContactsRefusal(doing, counts, shownName(), nothing);
}

// The batch's transaction, begun at once for the write lock. The reads of the file join it
// (writing_), and the insert statement is reset before it ends.
class FileDatabase::Batch final : public ContactBatch {
  public:
    explicit Batch(FileDatabase& database) : database_(database) {
        database_.release();
        if (!database_.sameFile())
            throw StoreError("The database file " + singleQuoted(database_.path()) +
                                 " was removed or replaced by another program, so nothing was "
                                 "added.",
                             StoreErrorKind::Vanished);
        transaction_.emplace(database_.connection_, sqlite::Transaction::Kind::Immediate,
                             "start adding the contacts");
        database_.writing_ = true;
    }
    ~Batch() override { end(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    Batch(Batch&&) = delete;
    Batch& operator=(Batch&&) = delete;

    std::int64_t add(const Edits& values) override {
        if (!transaction_) throw StoreError("The contacts were already added.");
        return database_.addToBatch(values);
    }

    void commit() override {
        if (!transaction_) throw StoreError("The contacts were already added.");
        inUserWords(database_.connection_, [&] {
            for (auto& [columns, statement] : database_.insertByColumns_) statement.reset();
            database_.release();
            transaction_->commit("finish adding the contacts");
        });
        end();
    }

  private:
    // Rolls back what was not committed.
    void end() {
        for (auto& [columns, statement] : database_.insertByColumns_) statement.reset();
        database_.release();
        transaction_.reset();
        database_.writing_ = false;
    }

    FileDatabase& database_;
    std::optional<sqlite::Transaction> transaction_;
};

std::unique_ptr<ContactBatch> FileDatabase::beginBatch() {
    return inUserWords(connection_, [&] { return std::make_unique<Batch>(*this); });
}

std::int64_t FileDatabase::addToBatch(const Edits& values) {
    return inUserWords(connection_, [&] {
        auto& statement = insertStatement(kAllColumns);
        std::optional<std::int64_t> key;
        {
            const sqlite::ChangeWatch watch(connection_, kRecordSource);
            statement.bindRow(1, values);
            try {
                statement.step("add a contact");
            } catch (...) {
                statement.reset();
                throw;
            }
            statement.reset();
            key = insertedRow(watch, "Adding this contact", "Nothing was added.");
        }
        const std::optional<Row> stored = key ? fetchRow(*key) : std::nullopt;
        if (!stored)
            throw StoreError("The table in " + shownName() +
                             " did not store this contact and gave no reason: one of its rules "
                             "(such as a column whose values must be unique) set it aside. "
                             "Nothing was added.");
        checkGivenValues(values, *stored, shownName());
        return *key;
    });
}

void FileDatabase::release() {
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

bool FileDatabase::sameFile() const {
    return identity_ && platform::fileIdentity(path()) == identity_;
}

void FileDatabase::beginRead() {
    if (read_ || writing_) return;
    read_.emplace(connection_, sqlite::Transaction::Kind::Deferred, "read the contact table");
}

sqlite::Statement& FileDatabase::insertStatement(unsigned columns) {
    auto found = insertByColumns_.find(columns);
    if (found != insertByColumns_.end()) return found->second;
    std::string placeholders;
    for (int i = 0; i < kFieldCount; ++i)
        if ((columns & (1U << i)) != 0) placeholders += placeholders.empty() ? "?" : ", ?";
    const std::string sql =
        "INSERT INTO " + kTable + " (" + columnList(columns) + ") VALUES (" + placeholders + ")";
    return insertByColumns_.emplace(columns, prepare(sql)).first->second;
}

sqlite::Statement& FileDatabase::updateStatement(unsigned columns) {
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
