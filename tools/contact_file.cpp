// SPDX-License-Identifier: MIT
#include "tools/contact_file.h"

#include "platform/files.h"
#include "store/file_signature.h"
#include "store/single_quoted.h"
#include "store/table_check.h"

#include <fstream>
#include <string_view>
#include <vector>

namespace varnolet::tools {
namespace {

// The contact columns joined by ", ", each followed by `suffix`.
std::string columnList(std::string_view suffix = {}) {
    std::string list;
    for (std::string_view name : kColumnNames)
        list += (list.empty() ? "" : ", ") + std::string(name) + std::string(suffix);
    return list;
}

std::string createTableSql() {
    return "CREATE TABLE " + std::string(kRecordSource) + " (" + columnList(" TEXT") + ")";
}

std::string insertRowSql() {
    std::string parameters;
    for (int i = 1; i <= kFieldCount; ++i) parameters += (i == 1 ? "?" : ", ?") + std::to_string(i);
    return "INSERT INTO " + std::string(kRecordSource) + " (" + columnList() + ") VALUES (" +
           parameters + ")";
}

ToolError cannotWrite(const std::filesystem::path& file, const sqlite::Error& error) {
    return ToolError("Cannot write " + singleQuoted(file) + ": " + error.message() + ".");
}

ToolError cannotRead(const std::filesystem::path& file, const sqlite::Error& error) {
    return ToolError("Cannot read " + singleQuoted(file) + ": " + error.message() + ".");
}

// Refuses what is not a contact database before SQLite sees it.
const std::filesystem::path& readableContactFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        throw ToolError("The database file " + singleQuoted(file) + " does not exist.");
    if (looksLikeAccessFile(file))
        throw ToolError(singleQuoted(file) +
                        " is an Access (Jet) database, not a Varnolet one; "
                        "convert it first with: varnolet-db import-mdb " +
                        platform::pathToString(file) + " NEW.mdb");
    return file;
}

}  // namespace

void requireAbsent(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() !=
        std::filesystem::file_type::not_found)
        throw ToolError(singleQuoted(path) +
                        " already exists; varnolet-db never overwrites a file. "
                        "Choose a new name or remove the old file first.");
}

NewFile::NewFile(std::filesystem::path target) : target_(std::move(target)) {
    requireAbsent(target_);
    std::filesystem::path directory = target_.parent_path();
    if (directory.empty()) directory = ".";
    try {
        // Appended, not joined with +: GCC 12 misreads "." + std::string&& (-Wrestrict).
        std::string stem(1, '.');
        stem += platform::pathToString(target_.filename());
        stem += ".part-";
        temporary_ = platform::createUniqueFile(directory, stem);
    } catch (const std::system_error& error) {
        throw ToolError("Cannot create a file in " + singleQuoted(directory) + ": " +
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
        throw ToolError("Cannot write " + singleQuoted(target_) + ": " + error.message() + ".");
    const std::error_code error = platform::renameNoReplace(temporary_, target_);
    if (error == std::errc::file_exists) requireAbsent(target_);
    if (error)
        throw ToolError("Cannot name the new file " + singleQuoted(target_) + ": " +
                        error.message() + ".");
    committed_ = true;
}

NewContactDatabase::NewContactDatabase(const std::filesystem::path& target) try
    // The temporary file exists and is empty, which SQLite takes as an empty database.
    : file_(target),
      connection_(platform::pathToString(file_.temporary()), sqlite::OpenMode::ReadWrite) {
    // Nobody else knows the temporary file, so a journal would guard nothing.
    connection_.exec("PRAGMA journal_mode=OFF", "make the file");
    connection_.exec("PRAGMA synchronous=OFF", "make the file");
    connection_.exec(createTableSql().c_str(), "make the table");
    transaction_.emplace(connection_, sqlite::Transaction::Kind::Deferred, "make the table");
    insert_ = sqlite::Statement(connection_, insertRowSql(), "make the table");
} catch (const sqlite::Error& error) {
    throw cannotWrite(target, error);
}

NewContactDatabase::~NewContactDatabase() = default;

void NewContactDatabase::add(const ContactRow& row) {
    try {
        for (int i = 0; i < kFieldCount; ++i) {
            const auto& value = row[static_cast<std::size_t>(i)];
            if (value)
                insert_.bind(i + 1, *value);
            else
                insert_.bindNull(i + 1);
        }
        insert_.step("write a contact");
        insert_.reset();
    } catch (const sqlite::Error& error) {
        insert_.reset();
        throw cannotWrite(file_.target(), error);
    }
    ++rows_;
}

void NewContactDatabase::commit() {
    try {
        insert_ = sqlite::Statement();
        transaction_->commit("write the contacts");
        connection_.close("write the contacts");
    } catch (const sqlite::Error& error) {
        throw cannotWrite(file_.target(), error);
    }
    file_.commit();
}

bool looksLikeAccessFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    return isAccessFileHeader(std::string_view(header, static_cast<std::size_t>(in.gcount())));
}

ContactFileReader::ContactFileReader(const std::filesystem::path& file) try
    : file_(file),
      connection_(platform::pathToString(readableContactFile(file)), sqlite::OpenMode::ReadOnly) {
    connection_.refuseDoubleQuotedStrings();
    using Problem = ContactTableCheck::Problem;
    ContactTableCheck check;
    try {
        check = checkContactTable(connection_);
    } catch (const sqlite::Error& error) {
        if (error.kind() == sqlite::ErrorKind::NotADatabase)
            throw ToolError(singleQuoted(file) +
                            " is not a Varnolet database (not an SQLite file).");
        throw cannotRead(file, error);
    }
    switch (check.problem) {
        case Problem::None:
            break;
        case Problem::NoTable:
            throw ToolError(singleQuoted(file) + " has no table Table1.");
        case Problem::View:
            throw ToolError(singleQuoted(file) + ": Table1 is not a table.");
        case Problem::WithoutRowid:
            throw ToolError(singleQuoted(file) +
                            ": Table1 is a WITHOUT ROWID table, which Varnolet cannot browse.");
        case Problem::MissingColumns: {
            std::string missing;
            for (std::string_view name : check.missingColumns)
                missing += (missing.empty() ? "" : ", ") + std::string(name);
            throw ToolError(singleQuoted(file) + ": Table1 lacks the column(s) " + missing + ".");
        }
        case Problem::RowidHidden:
            throw ToolError(singleQuoted(file) +
                            ": Table1 has columns named rowid, _rowid_ and oid, which hide the "
                            "row numbers that Varnolet keeps its order by.");
    }
    rowid_ = check.rowid;
} catch (const sqlite::Error& error) {
    throw ToolError("Cannot open " + singleQuoted(file) + ": " + error.message() + ".");
}

void ContactFileReader::forEach(const std::function<void(const ContactRow&)>& visit) {
    std::string columns;
    for (std::string_view name : kColumnNames)
        columns += (columns.empty() ? "" : ", ") + sqlite::quoted(name);
    const std::string sql =
        "SELECT " + columns + " FROM " + sqlite::quoted(kRecordSource) + " ORDER BY " + rowid_;
    try {
        sqlite::Statement select(connection_, sql, "read the contacts");
        ContactRow row;
        while (select.step("read the contacts")) {
            for (int i = 0; i < kFieldCount; ++i) {
                auto& value = row[static_cast<std::size_t>(i)];
                Value stored = select.columnValue(i);
                if (stored.type == Value::Type::Null)
                    value.reset();
                else
                    value = std::move(stored.text);
            }
            visit(row);
        }
    } catch (const sqlite::Error& error) {
        throw cannotRead(file_, error);
    }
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
