// SPDX-License-Identifier: MIT
#include "tools/contact_file.h"

#include "platform/files.h"
#include "store/file_signature.h"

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
constexpr const char* kTableKind =
    "SELECT type FROM sqlite_schema WHERE name = 'Table1' COLLATE NOCASE";

std::string quoted(const std::filesystem::path& path) {
    return "'" + platform::pathToString(path) + "'";
}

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

}  // namespace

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
    try {
        temporary_ = platform::createUniqueFile(
            directory, "." + platform::pathToString(target_.filename()) + ".part-");
    } catch (const std::system_error& error) {
        throw ToolError("Cannot create a file in " + quoted(directory) + ": " +
                        error.code().message() + ".");
    }
}

NewFile::~NewFile() {
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void NewFile::commit() {
    if (const std::error_code error = platform::flushToDisk(temporary_))
        throw ToolError("Cannot write " + quoted(target_) + ": " + error.message() + ".");
    const std::error_code error = platform::renameNoReplace(temporary_, target_);
    if (error == std::errc::file_exists) requireAbsent(target_);
    if (error)
        throw ToolError("Cannot name the new file " + quoted(target_) + ": " + error.message() +
                        ".");
    committed_ = true;
}

NewContactDatabase::NewContactDatabase(const std::filesystem::path& target) : file_(target) {
    // The temporary file exists and is empty, which SQLite takes as an empty database.
    if (sqlite3_open_v2(platform::pathToString(file_.temporary()).c_str(), &db_,
                        SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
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

void NewContactDatabase::add(const ContactRow& row) {
    for (int i = 0; i < kFieldCount; ++i) {
        const auto& value = row[static_cast<std::size_t>(i)];
        if (value)
            sqlite3_bind_text(insert_, i + 1, value->data(), static_cast<int>(value->size()),
                              SQLITE_STATIC);
        else
            sqlite3_bind_null(insert_, i + 1);
    }
    const int result = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    if (result != SQLITE_DONE)
        throw ToolError("Cannot write " + quoted(file_.target()) + ": " + sqlite3_errmsg(db_) +
                        ".");
    ++rows_;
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
                        platform::pathToString(file) + " NEW.mdb");
    Connection connection;
    if (sqlite3_open_v2(platform::pathToString(file).c_str(), &connection.db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK)
        throw ToolError("Cannot open " + quoted(file) + ": " +
                        (connection.db ? sqlite3_errmsg(connection.db) : "out of memory") + ".");
    // A misspelt column must be an error, not a text literal.
    sqlite3_db_config(connection.db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(connection.db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);

    Statement kind;
    if (sqlite3_prepare_v2(connection.db, kTableKind, -1, &kind.stmt, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(connection.db);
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
