// SPDX-License-Identifier: MIT
#include "sync/file_list.h"

#include <chrono>

#include "contact/contact_table.h"
#include "contact_file/contact_file.h"
#include "platform/files.h"
#include "platform/single_quoted.h"
#include "store/sqlite/table_check.h"

namespace varnolet::sync {
namespace {

using sqlite::quoted;
using sqlite::RowChange;
using tools::ToolError;

constexpr std::string_view kEntries = "VarnoletSync";
constexpr std::string_view kBook = "VarnoletSyncBook";
// How long a write waits for the program or another tool to finish a write of its own.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

std::string columns() {
    std::string list;
    for (std::string_view name : kColumnNames) list += (list.empty() ? "" : ", ") + quoted(name);
    return list;
}

std::string placeholders(int first, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? ", ?" : "?") + std::to_string(first + i);
    return list;
}

std::optional<std::string> textAt(const sqlite::Statement& statement, int index) {
    Value value = statement.columnValue(index);
    if (value.type == Value::Type::Null) return std::nullopt;
    return std::move(value.text);
}

ContactRow rowAt(const sqlite::Statement& statement, int first) {
    ContactRow row;
    for (int i = 0; i < kFieldCount; ++i)
        row[static_cast<std::size_t>(i)] = textAt(statement, first + i);
    return row;
}

// Opens the file after the reader's checks: missing, an Access file, a cut-off write.
const std::filesystem::path& checked(const std::filesystem::path& file) {
    const tools::ContactFileReader reader(file);
    return file;
}

}  // namespace

FileList::FileList(const std::filesystem::path& file) try
    : file_(file), connection_(platform::pathToString(checked(file)), sqlite::OpenMode::ReadWrite) {
    connection_.refuseDoubleQuotedStrings();
    connection_.setBusyTimeout(kBusyTimeout);
    connection_.exec("PRAGMA synchronous = FULL", "open the list");
    const ContactTableCheck check = checkContactTable(connection_);
    if (check.problem != ContactTableCheck::Problem::None)
        throw ToolError(singleQuoted(file) + " is not a contact list Varnolet can sync.");
    rowid_ = check.rowid;
} catch (const sqlite::Error& error) {
    throw ToolError("Cannot open " + singleQuoted(file) + ": " + error.message() + ".");
}

std::string FileList::name() const { return platform::pathToString(file_); }

void FileList::refuse(const std::string& what) const {
    throw ToolError("The table in " + singleQuoted(file_) + " " + what +
                    "; nothing of this change was made.");
}

bool FileList::hasStateTables() const {
    sqlite::Statement statement(connection_,
                                "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                                "name IN (?1, ?2)",
                                "read the sync state");
    statement.bind(1, std::string(kEntries));
    statement.bind(2, std::string(kBook));
    statement.step("read the sync state");
    return statement.columnInt64(0) == 2;
}

std::vector<LocalContact> FileList::contacts() {
    try {
        const sqlite::Transaction read(connection_, sqlite::Transaction::Kind::Deferred,
                                       "read the contacts");
        sqlite::Statement select(connection_,
                                 "SELECT " + rowid_ + ", " + columns() + " FROM " +
                                     quoted(kRecordSource) + " ORDER BY " + rowid_,
                                 "read the contacts");
        std::vector<LocalContact> contacts;
        while (select.step("read the contacts"))
            contacts.push_back({select.columnInt64(0), rowAt(select, 1)});
        return contacts;
    } catch (const sqlite::Error& error) {
        throw ToolError("Cannot read " + singleQuoted(file_) + ": " + error.message() + ".");
    }
}

std::vector<SyncEntry> FileList::entries() {
    try {
        if (!hasStateTables()) return {};
        sqlite::Statement select(connection_,
                                 "SELECT contact, uid, href, etag, " + columns() + " FROM " +
                                     quoted(kEntries) + " ORDER BY contact",
                                 "read the sync state");
        std::vector<SyncEntry> entries;
        while (select.step("read the sync state")) {
            SyncEntry entry;
            entry.contact = select.columnInt64(0);
            entry.uid = textAt(select, 1).value_or("");
            entry.href = textAt(select, 2).value_or("");
            entry.etag = textAt(select, 3);
            entry.synced = rowAt(select, 4);
            entries.push_back(std::move(entry));
        }
        return entries;
    } catch (const sqlite::Error& error) {
        throw ToolError("Cannot read the sync state in " + singleQuoted(file_) + ": " +
                        error.message() + ".");
    }
}

std::optional<std::string> FileList::book() {
    if (!hasStateTables()) return std::nullopt;
    sqlite::Statement select(connection_, "SELECT book FROM " + quoted(kBook) + " WHERE id = 1",
                             "read the sync state");
    if (!select.step("read the sync state")) return std::nullopt;
    return textAt(select, 0);
}

std::optional<std::string> FileList::token() {
    if (!hasStateTables()) return std::nullopt;
    sqlite::Statement select(connection_, "SELECT token FROM " + quoted(kBook) + " WHERE id = 1",
                             "read the sync state");
    if (!select.step("read the sync state")) return std::nullopt;
    return textAt(select, 0);
}

std::optional<ContactRow> FileList::fetch(std::int64_t key) const {
    sqlite::Statement select(
        connection_,
        "SELECT " + columns() + " FROM " + quoted(kRecordSource) + " WHERE " + rowid_ + " = ?1",
        "read a contact");
    select.bind(1, key);
    if (!select.step("read a contact")) return std::nullopt;
    return rowAt(select, 0);
}

void FileList::removeContact(const ListChange::Remove& remove) {
    if (fetch(remove.key) != remove.before)
        throw ChangedMeanwhile("the contact was changed in the list during the sync");
    const sqlite::ChangeWatch watch(connection_, kRecordSource);
    sqlite::Statement statement(
        connection_, "DELETE FROM " + quoted(kRecordSource) + " WHERE " + rowid_ + " = ?1",
        "delete a contact");
    statement.bind(1, remove.key);
    statement.step("delete a contact");
    bool found = false;
    for (const RowChange& change : watch.changes()) {
        const bool self =
            change.oldRowid == remove.key &&
            (change.kind == RowChange::Kind::Delete ||
             (change.kind == RowChange::Kind::Update && change.newRowid == remove.key));
        if (!self) refuse("would also have changed other contacts in deleting one");
        found = found || change.kind == RowChange::Kind::Delete;
    }
    if (!watch.complete() || !found) refuse("kept a contact that the sync deleted");
}

void FileList::updateContact(const ListChange::Update& update) {
    if (fetch(update.key) != update.before)
        throw ChangedMeanwhile("the contact was changed in the list during the sync");
    {
        const sqlite::ChangeWatch watch(connection_, kRecordSource);
        std::string assignments;
        for (int i = 0; i < kFieldCount; ++i)
            assignments += (i ? ", " : "") + quoted(kColumnNames[static_cast<std::size_t>(i)]) +
                           " = ?" + std::to_string(i + 1);
        sqlite::Statement statement(connection_,
                                    "UPDATE " + quoted(kRecordSource) + " SET " + assignments +
                                        " WHERE " + rowid_ + " = ?9",
                                    "change a contact");
        statement.bindRow(1, update.after);
        statement.bind(9, update.key);
        statement.step("change a contact");
        if (!watch.complete() || watch.changes().empty())
            refuse("did not store the change of a contact");
        for (const RowChange& change : watch.changes())
            if (change.kind != RowChange::Kind::Update || change.oldRowid != update.key ||
                change.newRowid != update.key)
                refuse("would also have changed other contacts in changing one");
    }
    if (fetch(update.key) != update.after) refuse("would not store a contact as the server has it");
}

std::int64_t FileList::insertContact(const ContactRow& row) {
    std::optional<std::int64_t> key;
    {
        const sqlite::ChangeWatch watch(connection_, kRecordSource);
        sqlite::Statement statement(connection_,
                                    "INSERT INTO " + quoted(kRecordSource) + " (" + columns() +
                                        ") VALUES (" + placeholders(1, kFieldCount) + ")",
                                    "add a contact");
        statement.bindRow(1, row);
        statement.step("add a contact");
        for (const RowChange& change : watch.changes()) {
            if (change.kind == RowChange::Kind::Insert && !key) {
                key = change.newRowid;
                continue;
            }
            // A trigger filling a column of the new row is the table's own.
            if (key && change.kind == RowChange::Kind::Update && change.oldRowid == *key &&
                change.newRowid == *key)
                continue;
            refuse("would also have changed other contacts in adding one");
        }
        if (!watch.complete() || !key) refuse("did not store a new contact");
    }
    if (fetch(*key) != row) refuse("would not store a contact as the server has it");
    return *key;
}

void FileList::writeEntry(const SyncEntry& entry) {
    sqlite::Statement statement(connection_,
                                "INSERT OR REPLACE INTO " + quoted(kEntries) +
                                    " (uid, contact, href, etag, " + columns() + ") VALUES (" +
                                    placeholders(1, 4 + kFieldCount) + ")",
                                "write the sync state");
    statement.bind(1, entry.uid);
    statement.bind(2, entry.contact);
    statement.bind(3, entry.href);
    statement.bindOptional(4, entry.etag);
    statement.bindRow(5, entry.synced);
    statement.step("write the sync state");
}

void FileList::apply(const ListChange& change) {
    try {
        sqlite::Transaction transaction(connection_, sqlite::Transaction::Kind::Immediate,
                                        "write the list");
        if (!hasStateTables()) {
            std::string synced;
            for (std::string_view name : kColumnNames) synced += ", " + quoted(name) + " TEXT";
            connection_.exec(("CREATE TABLE IF NOT EXISTS " + quoted(kEntries) +
                              " (href TEXT PRIMARY KEY NOT NULL, uid TEXT NOT NULL, "
                              "contact INTEGER NOT NULL, etag TEXT" +
                              synced + ")")
                                 .c_str(),
                             "make the sync state");
            connection_.exec(("CREATE TABLE IF NOT EXISTS " + quoted(kBook) +
                              " (id INTEGER PRIMARY KEY CHECK (id = 1), book TEXT, token TEXT)")
                                 .c_str(),
                             "make the sync state");
        }
        for (const auto& remove : change.removes) removeContact(remove);
        for (const auto& update : change.updates) updateContact(update);
        for (const std::string& href : change.forgotten) {
            sqlite::Statement statement(connection_,
                                        "DELETE FROM " + quoted(kEntries) + " WHERE href = ?1",
                                        "write the sync state");
            statement.bind(1, href);
            statement.step("write the sync state");
        }
        for (const auto& insert : change.inserts) {
            SyncEntry entry = insert.entry;
            entry.contact = insertContact(insert.row);
            writeEntry(entry);
        }
        for (const SyncEntry& entry : change.entries) writeEntry(entry);
        if (change.book) {
            sqlite::Statement statement(
                connection_,
                "INSERT OR REPLACE INTO " + quoted(kBook) + " (id, book, token) VALUES (1, ?1, ?2)",
                "write the sync state");
            statement.bind(1, *change.book);
            statement.bindOptional(2, change.token);
            statement.step("write the sync state");
        }
        transaction.commit("write the list");
    } catch (const sqlite::Error& error) {
        if (error.kind() == sqlite::ErrorKind::Busy)
            throw ToolError(singleQuoted(file_) +
                            " is being written by another program; try the sync again when it "
                            "has finished.");
        throw ToolError("Cannot write " + singleQuoted(file_) + ": " + error.message() +
                        "; nothing of this change was made.");
    }
}

}  // namespace varnolet::sync
