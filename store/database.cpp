// SPDX-License-Identifier: MIT
#include "store/database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "store/file_signature.h"
#include "store/store_error.h"

namespace varnolet {
namespace {

using sqlite::quoted;
using sqlite::RowChange;

// SQL text holds only the fixed table and column names; every value is bound.
const std::string kTable = quoted(kRecordSource);
constexpr const char* kFindTable =
    "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1 COLLATE NOCASE";
constexpr const char* kTableColumns = "SELECT name FROM pragma_table_info(?1)";
constexpr const char* kBeginRead = "BEGIN DEFERRED";
constexpr const char* kBeginWrite = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";
// The names SQLite gives the row number, unless a column of the table takes them.
constexpr std::array<const char*, 3> kRowidAliases = {"rowid", "_rowid_", "oid"};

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

// A text quoted for a message, cut short when it would fill the box.
std::string excerpt(const std::string& text) {
    constexpr std::size_t kLongest = 60;
    if (text.size() <= kLongest) return "\"" + text + "\"";
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + text.substr(0, cut) + "...\"";
}

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// What the first bytes say about a file that is to be opened, before SQLite sees it.
void checkFileBeforeOpening(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string file = "'" + path + "'";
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
    if (header.compare(0, 16, std::string("SQLite format 3\0", 16)) == 0) return;
    if (isAccessFileHeader(header))
        throw StoreError("The database file " + file +
                             " is a Microsoft Access (Jet) database. Varnolet keeps its contacts "
                             "in SQLite; convert the file with \"varnolet-db import-mdb\".",
                         StoreErrorKind::NotOpen);
    throw StoreError("The file " + file + " is not a Varnolet database (not an SQLite 3 file).",
                     StoreErrorKind::NotOpen);
}

}  // namespace

void Database::checkFile(const std::string& path) { checkFileBeforeOpening(path); }

Database::Database(const std::string& path, bool readOnly, std::chrono::milliseconds busyTimeout,
                   std::chrono::milliseconds statementTimeout) {
    checkFileBeforeOpening(path);
    connection_ = sqlite::Connection(path, readOnly);
    connection_.setStatementTimeout(statementTimeout);
    sqlite3* db = connection_.handle();
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    // A double-quoted name that is not a column must be an error, never a text literal.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    connection_.exec("PRAGMA synchronous = FULL", "set up the database");

    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    checkTable();
    prepareStatements();
    release();
}

void Database::checkTable() {
    const std::string file = "'" + path() + "'";
    beginRead();
    {
        sqlite::Statement find(connection_, kFindTable);
        find.bind(1, std::string(kRecordSource));
        if (!find.step("read the list of tables"))
            throw StoreError("The database file " + file + " has no table \"Table1\".",
                             StoreErrorKind::NotOpen);
        const std::string type = find.columnValue(0).text;
        if (type == "view")
            throw StoreError("\"Table1\" in the database file " + file +
                                 " is a view, not a table; Varnolet needs a table.",
                             StoreErrorKind::NotOpen);
        if (find.columnInt64(1) != 0)
            throw StoreError("\"Table1\" in the database file " + file +
                                 " is a WITHOUT ROWID table, which Varnolet cannot browse.",
                             StoreErrorKind::NotOpen);
    }
    std::set<std::string> present;
    sqlite::Statement columns(connection_, kTableColumns);
    columns.bind(1, std::string(kRecordSource));
    while (columns.step("read the columns of Table1"))
        present.insert(lower(columns.columnValue(0).text));

    std::string missing;
    for (std::string_view name : kColumnNames) {
        if (present.count(lower(name)) != 0) continue;
        missing += (missing.empty() ? "" : ", ") + std::string("\"") + std::string(name) + "\"";
    }
    if (!missing.empty())
        throw StoreError(
            "The table \"Table1\" in the database file " + file + " has no column " + missing + ".",
            StoreErrorKind::NotOpen);
    const auto alias = std::find_if(kRowidAliases.begin(), kRowidAliases.end(),
                                    [&](const char* name) { return present.count(name) == 0; });
    if (alias == kRowidAliases.end())
        throw StoreError("The table \"Table1\" in the database file " + file +
                             " has columns named rowid, _rowid_ and oid, which hide the row "
                             "numbers that Varnolet keeps its order by.",
                         StoreErrorKind::NotOpen);
    rowid_ = *alias;
}

void Database::prepareStatements() {
    const std::string allColumns = columnList(kAllColumns);
    selectKeys_ = sqlite::Statement(connection_,
                                    "SELECT " + rowid_ + " FROM " + kTable + " ORDER BY " + rowid_);
    selectRow_ = sqlite::Statement(
        connection_, "SELECT " + allColumns + " FROM " + kTable + " WHERE " + rowid_ + " = ?1");
    deleteRow_ =
        sqlite::Statement(connection_, "DELETE FROM " + kTable + " WHERE " + rowid_ + " = ?1");
    for (int i = 0; i < kFieldCount; ++i) {
        scanColumn_[static_cast<std::size_t>(i)] = sqlite::Statement(
            connection_, "SELECT " + rowid_ + ", " +
                             quoted(kColumnNames[static_cast<std::size_t>(i)]) + " FROM " + kTable +
                             " WHERE " + rowid_ + " >= ?1 ORDER BY " + rowid_);
    }
}

std::vector<std::int64_t> Database::loadKeys(std::size_t expected) {
    beginRead();
    std::vector<std::int64_t> keys;
    keys.reserve(expected + expected / 64);
    selectKeys_.reset();
    while (selectKeys_.step("read the contact table")) keys.push_back(selectKeys_.columnInt64(0));
    return keys;
}

std::optional<Value> Database::fetchColumn(int column, std::int64_t key, bool continueScan) {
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
}

std::optional<Row> Database::fetchRow(std::int64_t key) {
    beginRead();
    selectRow_.reset();
    selectRow_.bind(1, key);
    if (!selectRow_.step("read a contact")) return std::nullopt;
    Row row;
    for (int i = 0; i < kFieldCount; ++i)
        row[static_cast<std::size_t>(i)] = selectRow_.columnValue(i);
    selectRow_.reset();
    return row;
}

std::int64_t Database::insert(const Edits& edits) {
    auto& statement = insertStatement(editedColumns(edits));
    beginWrite();
    try {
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
            throw StoreError("The table in '" + path() +
                             "' did not store the new contact and gave no reason: one of its "
                             "rules (such as a column whose values must be unique) set it "
                             "aside. Nothing was saved.");
        checkTypedTexts(edits, *stored);
        commitWrite();
        return *key;
    } catch (...) {
        statement.reset();
        rollbackWrite();
        throw;
    }
}

void Database::update(std::int64_t key, const Edits& edits, const Row& shown) {
    auto& statement = updateStatement(editedColumns(edits));
    beginWrite();
    try {
        const std::optional<Row> now = fetchRow(key);  // also read back after the write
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
            throw StoreError("The table in '" + path() +
                             "' did not store your changes to this contact and gave no "
                             "reason: one of its rules (such as a column whose values must be "
                             "unique) set them aside. Nothing was saved.");
        const std::optional<Row> stored = fetchRow(key);
        if (!stored)
            throw StoreError(
                "Saving your changes would have deleted this contact (a rule of "
                "the table in '" +
                path() + "' does that). Nothing was saved.");
        checkTypedTexts(edits, *stored);
        checkUntouched(edits, *now, *stored);
        commitWrite();
    } catch (...) {
        statement.reset();
        rollbackWrite();
        throw;
    }
}

bool Database::remove(std::int64_t key) {
    beginWrite();
    try {
        bool removed = false;
        {
            const sqlite::ChangeWatch watch(connection_, kRecordSource);
            deleteRow_.bind(1, key);
            deleteRow_.step("delete the contact");
            deleteRow_.reset();
            removed = onlyThisRow(watch, key, RowChange::Kind::Delete, "Deleting this contact");
        }
        if (!removed && fetchRow(key))
            throw StoreError("The table in '" + path() +
                             "' kept this contact: one of its rules set the deletion aside. "
                             "Nothing was deleted.");
        commitWrite();
        return removed;
    } catch (...) {
        deleteRow_.reset();
        rollbackWrite();
        throw;
    }
}

std::optional<std::int64_t> Database::insertedRow(const sqlite::ChangeWatch& watch) const {
    const auto& changes = watch.changes();
    const auto inserted = std::find_if(changes.begin(), changes.end(), [](const RowChange& c) {
        return c.kind == RowChange::Kind::Insert;
    });
    if (!watch.complete()) throw otherContacts("Saving the new contact");
    if (inserted == changes.end()) {
        if (!changes.empty()) throw otherContacts("Saving the new contact");
        return std::nullopt;
    }
    const std::int64_t key = inserted->newRowid;
    // Later changes to the new row itself (a trigger filling a column) are the table's own.
    for (const RowChange& change : changes) {
        if (&change == &*inserted) continue;
        const bool sameRow = change.kind == RowChange::Kind::Update && change.oldRowid == key &&
                             change.newRowid == key;
        if (change.kind == RowChange::Kind::Delete && change.oldRowid == key) return std::nullopt;
        if (!sameRow) throw otherContacts("Saving the new contact");
    }
    return key;
}

bool Database::onlyThisRow(const sqlite::ChangeWatch& watch, std::int64_t key, RowChange::Kind kind,
                           std::string_view doing) const {
    if (!watch.complete()) throw otherContacts(doing);
    bool found = false;
    for (const RowChange& change : watch.changes()) {
        const bool thisRow = change.kind == kind && change.oldRowid == key &&
                             (kind == RowChange::Kind::Delete || change.newRowid == key);
        // Further changes to the row itself, before it is deleted, are the table's own.
        const bool sameRowBefore = kind == RowChange::Kind::Delete &&
                                   change.kind == RowChange::Kind::Update && !found &&
                                   change.oldRowid == key && change.newRowid == key;
        if (!thisRow && !sameRowBefore) throw otherContacts(doing);
        found = found || thisRow;
    }
    return found;
}

StoreError Database::otherContacts(std::string_view doing) const {
    return StoreError(std::string(doing) +
                      " would also have changed or deleted other contacts (a rule of the "
                      "table in '" +
                      path() +
                      "' does that, such as a column whose values must be unique that "
                      "replaces the contact holding the same value, or a trigger). Nothing "
                      "was saved or deleted.");
}

void Database::checkTypedTexts(const Edits& edits, const Row& stored) const {
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Value& value = stored[i];
        // A number whose text form is the typed text is the typed text.
        if (!edits[i] || (value.type != Value::Type::Blob && value.text == *edits[i])) continue;
        const bool number = value.type == Value::Type::Integer || value.type == Value::Type::Real;
        throw StoreError("The table in '" + path() + "' would not store " +
                         std::string(kFieldCaptions[i]) + " as you typed it: " +
                         excerpt(*edits[i]) + " would be stored as " + excerpt(value.text) +
                         (number ? " (the column holds numbers)" : "") + ". Nothing was saved.");
    }
}

void Database::checkUntouched(const Edits& edits, const Row& before, const Row& stored) const {
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (edits[i] || stored[i] == before[i]) continue;
        throw StoreError("Saving your changes would also have changed " +
                         std::string(kFieldCaptions[i]) + ", which you did not edit, from " +
                         excerpt(before[i].text) + " to " + excerpt(stored[i].text) +
                         " (a rule of the table in '" + path() +
                         "' does that). Nothing was saved.");
    }
}

void Database::release() {
    selectKeys_.reset();
    selectRow_.reset();
    for (auto& scan : scanColumn_) scan.reset();
    if (transaction_ == Transaction::Read) {
        transaction_ = Transaction::None;
        // A read transaction changed nothing, so a failing commit loses nothing.
        sqlite3_exec(connection_.handle(), kCommit, nullptr, nullptr, nullptr);
    }
}

bool Database::sameFile() const {
    struct stat info {};
    return ::stat(path().c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

void Database::beginRead() {
    if (transaction_ != Transaction::None) return;
    connection_.exec(kBeginRead, "read the contact table");
    transaction_ = Transaction::Read;
}

void Database::beginWrite() {
    release();
    if (!sameFile())
        throw StoreError("The database file '" + path() +
                             "' was removed or replaced by another program, so nothing was "
                             "changed. Click Refresh to open it again.",
                         StoreErrorKind::Vanished);
    connection_.exec(kBeginWrite, "start writing the change");
    transaction_ = Transaction::Write;
}

void Database::commitWrite() {
    connection_.exec(kCommit, "finish writing the change");
    transaction_ = Transaction::None;
}

void Database::rollbackWrite() noexcept {
    if (transaction_ != Transaction::Write) return;
    sqlite3_exec(connection_.handle(), kRollback, nullptr, nullptr, nullptr);
    transaction_ = Transaction::None;
}

sqlite::Statement& Database::insertStatement(unsigned columns) {
    auto found = insertByColumns_.find(columns);
    if (found != insertByColumns_.end()) return found->second;
    std::string placeholders;
    for (int i = 0; i < kFieldCount; ++i)
        if ((columns & (1U << i)) != 0) placeholders += placeholders.empty() ? "?" : ", ?";
    const std::string sql =
        "INSERT INTO " + kTable + " (" + columnList(columns) + ") VALUES (" + placeholders + ")";
    return insertByColumns_.emplace(columns, sqlite::Statement(connection_, sql)).first->second;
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
    return updateByColumns_.emplace(columns, sqlite::Statement(connection_, sql)).first->second;
}

}  // namespace varnolet
