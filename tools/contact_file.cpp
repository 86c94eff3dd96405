// SPDX-License-Identifier: MIT
#include "tools/contact_file.h"

#include "store/database.h"
#include "store/file_signature.h"
#include "store/store_error.h"
#include "tools/interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace varnolet::tools {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE Table1 (Name TEXT, Address TEXT, Birthday TEXT, Email TEXT, "
    "JoiningDate TEXT, Mobile TEXT, Phone_Number TEXT, Notes TEXT)";
constexpr const char* kInsertRow =
    "INSERT INTO Table1 (Name, Address, Birthday, Email, JoiningDate, Mobile, Phone_Number, "
    "Notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kSelectRows =
    "SELECT Name, Address, Birthday, Email, JoiningDate, Mobile, Phone_Number, Notes "
    "FROM Table1 ORDER BY rowid";
constexpr const char* kTableColumns = "SELECT name FROM pragma_table_info('Table1')";
constexpr const char* kRowidAliases[] = {"rowid", "_rowid_", "oid"};
// The columns in index order, for SQL built from a checked rowid alias.
constexpr const char* kColumnList =
    "Name, Address, Birthday, Email, JoiningDate, Mobile, Phone_Number, Notes";
constexpr const char* kSameRow =
    "SELECT Name IS ?1 AND Address IS ?2 AND Birthday IS ?3 AND Email IS ?4 AND "
    "JoiningDate IS ?5 AND Mobile IS ?6 AND Phone_Number IS ?7 AND Notes IS ?8 FROM Table1 "
    "WHERE ";

// A name may have 255 bytes on the usual file systems; ".part-XXXXXX" and the dot add 13.
constexpr std::size_t kMostNameBytes = 255;
constexpr std::string_view kTemporarySuffix = ".part-XXXXXX";
// How long an append waits for the program or another tool to finish a write of its own.
constexpr int kAppendBusyMilliseconds = 5000;
constexpr std::size_t kMostNameInMessages = 40;
constexpr const char* kTableKind =
    "SELECT type FROM sqlite_schema WHERE name = 'Table1' COLLATE NOCASE";

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string systemError(int code) { return std::strerror(code); }

void exec(sqlite3* db, const char* sql, const std::filesystem::path& file) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw ToolError("Cannot write " + quoted(file) + ": " + text + ".");
    }
}

// A connection that is closed however the reading ends.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

void bindRow(sqlite3_stmt* statement, const ContactRow& row) {
    for (int i = 0; i < kFieldCount; ++i) {
        const auto& value = row[static_cast<std::size_t>(i)];
        if (value)
            sqlite3_bind_text64(statement, i + 1, value->data(), value->size(), SQLITE_STATIC,
                                SQLITE_UTF8);
        else
            sqlite3_bind_null(statement, i + 1);
    }
}

// FNV-1a over each value with its length and whether it is NULL, so that no two rows that
// differ share their bytes.
class RowHash {
  public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * kPrime;
    }
    void addValue(const char* data, std::size_t size, bool null) {
        const unsigned char flag = null ? 0 : 1;
        add(&flag, 1);
        add(&size, sizeof size);
        if (!null) add(data, size);
    }
    [[nodiscard]] std::uint64_t value() const { return hash_; }

  private:
    static constexpr std::uint64_t kPrime = 1099511628211ULL;
    std::uint64_t hash_ = 14695981039346656037ULL;
};

std::uint64_t hashOf(const ContactRow& row) {
    RowHash hash;
    for (const auto& value : row)
        hash.addValue(value ? value->data() : nullptr, value ? value->size() : 0, !value);
    return hash.value();
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string cutUtf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0U) == 0x80U) --end;
    return text.substr(0, end);
}

// Opens the file for writing once, which has SQLite roll back the journal of a write that
// never ended; nothing else is written.
void rollBackInterruptedWrite(const std::filesystem::path& file) {
    Connection writer;
    if (sqlite3_open_v2(file.c_str(), &writer.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return;
    sqlite3_busy_timeout(writer.db, kAppendBusyMilliseconds);
    sqlite3_exec(writer.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
}

}  // namespace

std::string contactLabel(long long number, const ContactRow& row) {
    std::string label = "contact " + std::to_string(number);
    const auto& name = row[0];
    if (name && !name->empty() && name->size() < (1U << 20U)) {
        const std::string shown = cutUtf8(*name, kMostNameInMessages);
        label += " (" + shown + (shown.size() < name->size() ? "..." : "") + ")";
    }
    return label;
}

void requireStorableLengths(const ContactRow& row, long long number, long long limit) {
    for (int i = 0; i < kFieldCount; ++i) {
        const auto& value = row[static_cast<std::size_t>(i)];
        if (value && value->size() > static_cast<std::uint64_t>(limit))
            throw ToolError(contactLabel(number, row) + ": the " +
                            std::string(kColumnNames[static_cast<std::size_t>(i)]) + " value has " +
                            std::to_string(value->size()) + " bytes, more than the " +
                            std::to_string(limit) +
                            " that a contact file holds in one value; nothing was written.");
    }
}

std::filesystem::path temporaryPattern(const std::filesystem::path& target) {
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    const std::string name = target.filename().string();
    const std::size_t room = kMostNameBytes - 1 - kTemporarySuffix.size();
    return directory / ("." + cutUtf8(name, room) + std::string(kTemporarySuffix));
}

void requireAbsent(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() !=
        std::filesystem::file_type::not_found)
        throw ToolError(quoted(path) +
                        " already exists; varnolet-db never overwrites a file. "
                        "Choose a new name or remove the old file first.");
}

NewFile::NewFile(std::filesystem::path target) : target_(std::move(target)) {
    requireAbsent(target_);
    std::filesystem::path directory = target_.parent_path();
    if (directory.empty()) directory = ".";
    std::string pattern = temporaryPattern(target_).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw ToolError("Cannot create a file in " + quoted(directory) + ": " + systemError(errno) +
                        ".");
    // mkstemp makes the file private; a database gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temporary_ = pattern;
    interruptSlot_ = registerTemporaryFile(temporary_);
}

NewFile::~NewFile() {
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
    forgetTemporaryFile(interruptSlot_);
}

void NewFile::commit() {
    const int fd = open(temporary_.c_str(), O_RDONLY);
    if (fd >= 0) {
        const bool synced = fsync(fd) == 0;
        const int error = errno;
        close(fd);
        if (!synced)
            throw ToolError("Cannot write " + quoted(target_) + ": " + systemError(error) + ".");
    }
    // link() fails when the target exists, so a file that appeared meanwhile is kept.
    if (link(temporary_.c_str(), target_.c_str()) == 0) {
        unlink(temporary_.c_str());
    } else if (errno == EEXIST) {
        requireAbsent(target_);
    } else {
        // File systems without hard links: check, then rename.
        requireAbsent(target_);
        if (rename(temporary_.c_str(), target_.c_str()) != 0)
            throw ToolError("Cannot name the new file " + quoted(target_) + ": " +
                            systemError(errno) + ".");
    }
    committed_ = true;
    forgetTemporaryFile(interruptSlot_);
    interruptSlot_ = -1;
}

NewContactDatabase::NewContactDatabase(const std::filesystem::path& target) : file_(target) {
    // The temporary file exists and is empty, which SQLite takes as an empty database.
    if (sqlite3_open_v2(file_.temporary().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        throw ToolError("Cannot write " + quoted(target) + ": " + message + ".");
    }
    try {
        // Nobody else knows the temporary file, so a journal would guard nothing.
        exec(db_, "PRAGMA journal_mode=OFF", target);
        exec(db_, "PRAGMA synchronous=OFF", target);
        exec(db_, kCreateTable, target);
        exec(db_, "BEGIN", target);
        if (sqlite3_prepare_v2(db_, kInsertRow, -1, &insert_, nullptr) != SQLITE_OK)
            throw ToolError("Cannot write " + quoted(target) + ": " + sqlite3_errmsg(db_) + ".");
    } catch (...) {
        close();
        throw;
    }
}

NewContactDatabase::~NewContactDatabase() { close(); }

void NewContactDatabase::close() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
}

bool NewContactDatabase::add(const ContactRow& row) {
    requireStorableLengths(row, added_ + 1, sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1));
    bindRow(insert_, row);
    const int result = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    if (result != SQLITE_DONE)
        throw ToolError("Cannot write " + quoted(file_.target()) + ": " + sqlite3_errmsg(db_) +
                        ".");
    ++added_;
    return true;
}

void NewContactDatabase::commit() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    exec(db_, "COMMIT", file_.target());
    if (sqlite3_close(db_) != SQLITE_OK)
        throw ToolError("Cannot write " + quoted(file_.target()) + ": " + sqlite3_errmsg(db_) +
                        ".");
    db_ = nullptr;
    file_.commit();
}

AppendedContactDatabase::AppendedContactDatabase(const std::filesystem::path& file) : file_(file) {
    try {
        // The program's own check of the file and its table, so that an append never writes
        // where the program could not read.
        const Database check(file.string(), false,
                             std::chrono::milliseconds(kAppendBusyMilliseconds));
    } catch (const StoreError& error) {
        throw ToolError(error.what());
    }
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        throw ToolError("Cannot open " + quoted(file) + ": " + message + ".");
    }
    try {
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_busy_timeout(db_, kAppendBusyMilliseconds);
        // IMMEDIATE: the rows compared against cannot change before the import is written.
        exec(db_, "BEGIN IMMEDIATE", file);

        std::vector<std::string> present;
        {
            Statement columns;
            sqlite3_prepare_v2(db_, kTableColumns, -1, &columns.stmt, nullptr);
            while (sqlite3_step(columns.stmt) == SQLITE_ROW)
                present.emplace_back(
                    reinterpret_cast<const char*>(sqlite3_column_text(columns.stmt, 0)));
        }
        std::string rowid;
        for (const char* alias : kRowidAliases) {
            const bool taken = std::any_of(present.begin(), present.end(), [&](const auto& name) {
                return sqlite3_stricmp(name.c_str(), alias) == 0;
            });
            if (!taken && rowid.empty()) rowid = alias;
        }
        Statement select;
        const std::string selectSql =
            std::string("SELECT ") + rowid + ", " + kColumnList + " FROM Table1";
        if (sqlite3_prepare_v2(db_, selectSql.c_str(), -1, &select.stmt, nullptr) != SQLITE_OK)
            throw ToolError("Cannot read " + quoted(file) + ": " + sqlite3_errmsg(db_) + ".");
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(select.stmt)) == SQLITE_ROW) {
            RowHash hash;
            for (int i = 0; i < kFieldCount; ++i) {
                const bool null = sqlite3_column_type(select.stmt, i + 1) == SQLITE_NULL;
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, i + 1));
                hash.addValue(
                    text, static_cast<std::size_t>(sqlite3_column_bytes(select.stmt, i + 1)), null);
            }
            existing_.emplace_back(hash.value(), sqlite3_column_int64(select.stmt, 0));
        }
        if (result != SQLITE_DONE)
            throw ToolError("Cannot read " + quoted(file) + ": " + sqlite3_errmsg(db_) + ".");
        std::sort(existing_.begin(), existing_.end());

        const std::string compareSql = std::string(kSameRow) + rowid + " = ?9";
        if (sqlite3_prepare_v2(db_, compareSql.c_str(), -1, &compare_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, kInsertRow, -1, &insert_, nullptr) != SQLITE_OK)
            throw ToolError("Cannot write " + quoted(file) + ": " + sqlite3_errmsg(db_) + ".");
    } catch (...) {
        close();
        throw;
    }
}

AppendedContactDatabase::~AppendedContactDatabase() { close(); }

void AppendedContactDatabase::close() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    sqlite3_finalize(compare_);
    compare_ = nullptr;
    // Closing with the transaction open rolls it back: nothing of the import stays.
    sqlite3_close(db_);
    db_ = nullptr;
}

bool AppendedContactDatabase::isDuplicate(const ContactRow& row, std::uint64_t hash) {
    const auto candidates = std::equal_range(
        existing_.begin(), existing_.end(), std::pair<std::uint64_t, std::int64_t>(hash, INT64_MIN),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = candidates.first; it != candidates.second; ++it) {
        bindRow(compare_, row);
        sqlite3_bind_int64(compare_, 9, it->second);
        const int result = sqlite3_step(compare_);
        const bool same = result == SQLITE_ROW && sqlite3_column_int(compare_, 0) != 0;
        sqlite3_reset(compare_);
        sqlite3_clear_bindings(compare_);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            throw ToolError("Cannot read " + quoted(file_) + ": " + sqlite3_errmsg(db_) + ".");
        if (same) return true;
    }
    return false;
}

bool AppendedContactDatabase::add(const ContactRow& row) {
    requireStorableLengths(row, added_ + duplicates_ + 1,
                           sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1));
    if (isDuplicate(row, hashOf(row))) {
        ++duplicates_;
        return false;
    }
    bindRow(insert_, row);
    const int result = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    if (result != SQLITE_DONE)
        throw ToolError("Cannot write " + quoted(file_) + ": " + sqlite3_errmsg(db_) +
                        "; nothing was added.");
    ++added_;
    return true;
}

void AppendedContactDatabase::commit() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    sqlite3_finalize(compare_);
    compare_ = nullptr;
    exec(db_, "COMMIT", file_);
    close();
}

bool looksLikeAccessFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    return isAccessFileHeader(std::string_view(header, static_cast<std::size_t>(in.gcount())));
}

ContactFileReader::ContactFileReader(const std::filesystem::path& file) : file_(file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        throw ToolError("The database file " + quoted(file) + " does not exist.");
    if (looksLikeAccessFile(file))
        throw ToolError(quoted(file) +
                        " is an Access (Jet) database, not a Varnolet one; "
                        "convert it first with: varnolet-db import-mdb " +
                        file.string() + " NEW.mdb");
    Connection connection;
    Statement kind;
    for (bool recovered = false;; recovered = true) {
        if (sqlite3_open_v2(file.c_str(), &connection.db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            throw ToolError("Cannot open " + quoted(file) + ": " +
                            (connection.db ? sqlite3_errmsg(connection.db) : "out of memory") +
                            ".");
        // A misspelt column must be an error, not a text literal.
        sqlite3_db_config(connection.db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(connection.db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        if (sqlite3_prepare_v2(connection.db, kTableKind, -1, &kind.stmt, nullptr) == SQLITE_OK)
            break;
        if (recovered || sqlite3_extended_errcode(connection.db) != SQLITE_READONLY_ROLLBACK) break;
        // A write that was cut off (a crash, a killed import) left its journal: a reader that
        // may write rolls it back, as the program would on opening the file.
        sqlite3_close(connection.db);
        connection.db = nullptr;
        rollBackInterruptedWrite(file);
    }
    if (!kind.stmt) {
        const int code = sqlite3_errcode(connection.db);
        if (sqlite3_extended_errcode(connection.db) == SQLITE_READONLY_ROLLBACK)
            throw ToolError(quoted(file) + " holds a write that was cut off; only a user who may " +
                            "write the file can roll it back (by opening it in Varnolet or " +
                            "varnolet-db once).");
        if (code == SQLITE_NOTADB)
            throw ToolError(quoted(file) + " is not a Varnolet database (not an SQLite file).");
        throw ToolError("Cannot read " + quoted(file) + ": " + sqlite3_errmsg(connection.db) + ".");
    }
    if (sqlite3_step(kind.stmt) != SQLITE_ROW)
        throw ToolError(quoted(file) + " has no table Table1.");
    if (std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(kind.stmt, 0))) !=
        "table")
        throw ToolError(quoted(file) + ": Table1 is not a table.");

    Statement columns;
    sqlite3_prepare_v2(connection.db, kTableColumns, -1, &columns.stmt, nullptr);
    std::vector<std::string> present;
    while (sqlite3_step(columns.stmt) == SQLITE_ROW)
        present.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(columns.stmt, 0)));
    std::string missing;
    for (const std::string_view name : kColumnNames) {
        bool found = false;
        for (const std::string& column : present)
            found = found || sqlite3_stricmp(column.c_str(), std::string(name).c_str()) == 0;
        if (!found) missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    if (!missing.empty())
        throw ToolError(quoted(file) + ": Table1 lacks the column(s) " + missing + ".");
    db_ = connection.db;
    connection.db = nullptr;
}

ContactFileReader::~ContactFileReader() { sqlite3_close(db_); }

void ContactFileReader::forEach(const std::function<void(const ContactRow&)>& visit) {
    const std::filesystem::path& file = file_;

    Statement select;
    if (sqlite3_prepare_v2(db_, kSelectRows, -1, &select.stmt, nullptr) != SQLITE_OK)
        throw ToolError("Cannot read " + quoted(file) + ": " + sqlite3_errmsg(db_) + ".");
    ContactRow row;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        for (int i = 0; i < kFieldCount; ++i) {
            auto& value = row[static_cast<std::size_t>(i)];
            if (sqlite3_column_type(select.stmt, i) == SQLITE_NULL) {
                value.reset();
            } else {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, i));
                value.emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(select.stmt, i)));
            }
        }
        visit(row);
    }
    if (result != SQLITE_DONE)
        throw ToolError("Cannot read " + quoted(file) + ": " + sqlite3_errmsg(db_) + ".");
}

std::string missingColumns(const ColumnMap& columnOf) {
    std::string missing;
    for (int i = 0; i < kFieldCount; ++i)
        if (columnOf[static_cast<std::size_t>(i)] < 0)
            missing += (missing.empty() ? "" : ", ") +
                       std::string(kColumnNames[static_cast<std::size_t>(i)]);
    return missing;
}

}  // namespace varnolet::tools
