// SPDX-License-Identifier: MIT
#include "contact_file/contact_file.h"

#include "contact_file/interrupt.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/single_quoted.h"
#include "store/database.h"
#include "store/file_signature.h"
#include "store/sqlite/table_check.h"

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

// A name may have 255 bytes on the usual file systems; ".part-XXXXXX" and the dot add 13.
constexpr std::size_t kMostNameBytes = 255;
constexpr std::string_view kTemporarySuffix = ".part-XXXXXX";
// How long a reading, an append or the rollback of a cut-off write waits for the program or
// another tool to finish a write of its own: as long as the window waits.
constexpr std::chrono::milliseconds kBusyTimeout = kDefaultBusyTimeout;
constexpr std::size_t kMostNameInMessages = 40;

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

std::string selectRowsSql(const std::string& rowid, bool ordered) {
    std::string columns;
    for (std::string_view name : kColumnNames)
        columns += (columns.empty() ? "" : ", ") + sqlite::quoted(name);
    return "SELECT " + rowid + ", " + columns + " FROM " + sqlite::quoted(kRecordSource) +
           (ordered ? " ORDER BY " + rowid : std::string());
}

ToolError cannotWrite(const std::filesystem::path& file, const sqlite::Error& error) {
    return ToolError("Cannot write " + singleQuoted(file) + ": " + error.message() + ".");
}

ToolError cannotRead(const std::filesystem::path& file, const sqlite::Error& error) {
    return ToolError("Cannot read " + singleQuoted(file) + ": " + error.message() + ".");
}

// A write that was cut off (a crash, a killed import) leaves its journal, which a read-only
// connection cannot roll back. One read-write opening does, as the program's would; nothing
// else is written.
void rollBackCutOffWrite(const std::filesystem::path& file) {
    try {
        const sqlite::Connection probe(platform::pathToString(file), sqlite::OpenMode::ReadOnly);
        probe.setBusyTimeout(kBusyTimeout);
        probe.exec("SELECT count(*) FROM sqlite_schema", "read the file");
        return;
    } catch (const sqlite::Error& error) {
        if (!error.isRollbackNeeded()) return;
    }
    try {
        const sqlite::Connection writer(platform::pathToString(file), sqlite::OpenMode::ReadWrite);
        writer.setBusyTimeout(kBusyTimeout);
        writer.exec("SELECT count(*) FROM sqlite_schema", "roll back a cut-off write");
    } catch (const sqlite::Error&) {
        // The reading that follows says what is wrong.
    }
}

// Refuses what is not a contact database before SQLite sees it, in the window's words: a
// folder, a pipe (which SQLite would wait on for ever), an empty file, another kind of file.
const std::filesystem::path& readableContactFile(const std::filesystem::path& file) {
    try {
        Database::checkFile(platform::pathToString(file));
    } catch (const StoreError& error) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(file, ignored) && looksLikeAccessFile(file))
            throw ToolError(singleQuoted(file) +
                            " is an Access (Jet) database, not a Varnolet one; "
                            "convert it first with: varnolet-db import-mdb " +
                            platform::commandWord(platform::pathToString(file)) + " NEW.mdb");
        if (error.kind() == StoreErrorKind::Missing)
            throw ToolError(error.description() +
                            " Put a Varnolet database there, or make an empty one with: "
                            "varnolet-db create " +
                            platform::commandWord(platform::pathToString(file)));
        throw ToolError(error.description());
    }
    rollBackCutOffWrite(file);
    return file;
}

// Checks Table1 as the program does; throws the problem found, worded for varnolet-db, and
// returns the name of the row number.
std::string requireContactTable(const std::filesystem::path& file,
                                const sqlite::Connection& connection) {
    using Problem = ContactTableCheck::Problem;
    ContactTableCheck check;
    try {
        check = checkContactTable(connection);
    } catch (const sqlite::Error& error) {
        if (error.kind() == sqlite::ErrorKind::NotADatabase)
            throw ToolError(singleQuoted(file) +
                            " is not a Varnolet database (not an SQLite file).");
        if (error.isRollbackNeeded())
            throw ToolError(singleQuoted(file) +
                            " holds a write that was cut off; only a user who may write the "
                            "file can roll it back (by opening it in Varnolet or varnolet-db "
                            "once).");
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
    return check.rowid;
}

// FNV-1a over each value with its length and whether it is NULL, so that no two rows that
// differ share their bytes.
class RowHash {
  public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * kPrime;
    }
    void addValue(const std::optional<std::string>& value) {
        const unsigned char flag = value ? 1 : 0;
        add(&flag, 1);
        const std::size_t size = value ? value->size() : 0;
        add(&size, sizeof size);
        if (value) add(value->data(), size);
    }
    [[nodiscard]] std::uint64_t value() const { return hash_; }

  private:
    static constexpr std::uint64_t kPrime = 1099511628211ULL;
    std::uint64_t hash_ = 14695981039346656037ULL;
};

// Columns 1 to 8 of a row selected by selectRowsSql(); NULL becomes nullopt.
void readRow(const sqlite::Statement& select, ContactRow& row) {
    for (int i = 0; i < kFieldCount; ++i) {
        auto& value = row[static_cast<std::size_t>(i)];
        Value stored = select.columnValue(i + 1);
        if (stored.type == Value::Type::Null)
            value.reset();
        else
            value = std::move(stored.text);
    }
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string cutUtf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0U) == 0x80U) --end;
    return text.substr(0, end);
}

}  // namespace

std::uint64_t contactHash(const ContactRow& row) {
    RowHash hash;
    for (const auto& value : row) hash.addValue(value);
    return hash.value();
}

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
    const std::string name = platform::pathToString(target.filename());
    const std::size_t room = kMostNameBytes - 1 - kTemporarySuffix.size();
    // Appended, not "." + name: GCC 12 warns falsely (-Wrestrict) of the inserting operator+.
    std::string hidden = ".";
    hidden += cutUtf8(name, room);
    hidden += kTemporarySuffix;
    return directory / platform::pathFromString(hidden);
}

void requireAbsent(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() !=
        std::filesystem::file_type::not_found)
        throw ToolError(singleQuoted(path) +
                        " already exists; varnolet-db never overwrites a file. "
                        "Choose a new name or remove the old file first.");
}

MissingFolders::MissingFolders(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path folder = file.parent_path();
         !folder.empty() && fs::symlink_status(folder, error).type() == fs::file_type::not_found;
         folder = folder.parent_path()) {
        missing.push_back(folder);
        if (folder == folder.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, error) && error) {
            // No destructor runs for an object whose constructor throws.
            std::error_code ignored;
            for (auto made = made_.rbegin(); made != made_.rend(); ++made)
                fs::remove(*made, ignored);
            throw ToolError("Cannot make the folder " + singleQuoted(*it) + ": " + error.message() +
                            ".");
        }
        made_.push_back(*it);
        fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, error);
    }
}

MissingFolders::~MissingFolders() {
    if (kept_) return;
    std::error_code ignored;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::filesystem::remove(*it, ignored);
}

NewFile::NewFile(std::filesystem::path target, platform::NewFileAccess access)
    : target_(std::move(target)) {
    requireAbsent(target_);
    std::filesystem::path directory = target_.parent_path();
    if (directory.empty()) directory = ".";
    // The pattern ends in mkstemp's six X; createUniqueFile puts six random letters there.
    std::string stem = platform::pathToString(temporaryPattern(target_).filename());
    stem.resize(stem.size() - 6);
    try {
        temporary_ = platform::createUniqueFile(directory, stem, access);
    } catch (const std::system_error& error) {
        throw ToolError("Cannot create a file in " + singleQuoted(directory) + ": " +
                        error.code().message() + ".");
    }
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
    // A run interrupted as it read the end of its input (Windows ends a console read on
    // Ctrl+C) must not finish the file.
    stopIfInterrupted();
    if (const std::error_code error = platform::flushToDisk(temporary_))
        throw ToolError("Cannot write " + singleQuoted(target_) + ": " + error.message() + ".");
    // Never onto a file that appeared meanwhile.
    const std::error_code error = platform::renameNoReplace(temporary_, target_);
    if (error == std::errc::file_exists) requireAbsent(target_);
    if (error)
        throw ToolError("Cannot name the new file " + singleQuoted(target_) + ": " +
                        error.message() + ".");
    committed_ = true;
    forgetTemporaryFile(interruptSlot_);
    interruptSlot_ = -1;
}

NewContactDatabase::NewContactDatabase(const std::filesystem::path& target) try
    // The temporary file exists and is empty, which SQLite takes as an empty database.
    : file_(target, platform::NewFileAccess::OwnerOnly),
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

bool NewContactDatabase::add(const ContactRow& row) {
    stopIfInterrupted();
    requireStorableLengths(row, added_ + 1, connection_.lengthLimit());
    try {
        insert_.bindRow(1, row);
        insert_.step("write a contact");
        insert_.reset();
    } catch (const sqlite::Error& error) {
        insert_.reset();
        throw cannotWrite(file_.target(), error);
    }
    ++added_;
    return true;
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

namespace {

// A row as the store reads it, in the form the imports give: NULL is nullopt, anything else
// its text form.
ContactRow contactRowOf(const Row& stored) {
    ContactRow row;
    for (std::size_t i = 0; i < row.size(); ++i)
        if (stored[i].type != Value::Type::Null) row[i] = stored[i].text;
    return row;
}

ToolError appendFailed(const std::filesystem::path& file, const StoreError& error) {
    if (error.kind() == StoreErrorKind::Busy)
        return ToolError(singleQuoted(file) +
                         " is being written by another program; nothing was added. Try again "
                         "when it has finished.");
    return ToolError(error.description());
}

}  // namespace

AppendedContactDatabase::AppendedContactDatabase(const std::filesystem::path& file) : file_(file) {
    const std::string name = platform::pathToString(file);
    if (!Database::isServerName(name)) (void)readableContactFile(file);
    try {
        DatabaseSettings settings;
        settings.busyTimeout = kBusyTimeout;
        database_ = Database::open(name, settings);
        batch_ = database_->beginBatch();
        for (const std::int64_t key : database_->loadKeys())
            if (const std::optional<Row> row = database_->fetchRow(key))
                existing_.emplace_back(contactHash(contactRowOf(*row)), key);
    } catch (const StoreError& error) {
        throw appendFailed(file, error);
    }
    std::sort(existing_.begin(), existing_.end());
}

// The members' destructors roll the batch back: nothing of the import stays.
AppendedContactDatabase::~AppendedContactDatabase() = default;

bool AppendedContactDatabase::isDuplicate(const ContactRow& row, std::uint64_t hash) {
    const auto candidates = std::equal_range(
        existing_.begin(), existing_.end(), std::pair<std::uint64_t, std::int64_t>(hash, INT64_MIN),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = candidates.first; it != candidates.second; ++it) {
        const std::optional<Row> stored = database_->fetchRow(it->second);
        if (stored && contactRowOf(*stored) == row) return true;
    }
    return false;
}

bool AppendedContactDatabase::add(const ContactRow& row) {
    stopIfInterrupted();
    const long long number = added_ + duplicates_ + 1;
    try {
        if (isDuplicate(row, contactHash(row))) {
            ++duplicates_;
            return false;
        }
        (void)batch_->add(row);
    } catch (const StoreError& error) {
        if (error.kind() == StoreErrorKind::Busy) throw appendFailed(file_, error);
        throw ToolError(contactLabel(number, row) + ": " + error.description());
    }
    ++added_;
    return true;
}

void AppendedContactDatabase::commit() {
    stopIfInterrupted();
    try {
        batch_->commit();
    } catch (const StoreError& error) {
        throw appendFailed(file_, error);
    }
    batch_.reset();
    database_.reset();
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
    connection_.setBusyTimeout(kBusyTimeout);
    rowid_ = requireContactTable(file, connection_);
} catch (const sqlite::Error& error) {
    throw ToolError("Cannot open " + singleQuoted(file) + ": " + error.message() + ".");
}

void ContactFileReader::forEach(const std::function<void(const ContactRow&)>& visit) {
    try {
        sqlite::Statement select(connection_, selectRowsSql(rowid_, true), "read the contacts");
        ContactRow row;
        while (select.step("read the contacts")) {
            stopIfInterrupted();
            readRow(select, row);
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
