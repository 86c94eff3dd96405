// SPDX-License-Identifier: MIT
#include "sync/server_sync_list.h"

#include "contact/contact_table.h"
#include "contact_server/server_list.h"
#include "platform/single_quoted.h"
#include "store/postgresql/libpq.h"
#include "store/postgresql/server_table.h"

namespace varnolet::sync {
namespace {

using tools::ToolError;

constexpr std::string_view kEntries = "VarnoletSync";
constexpr std::string_view kBook = "VarnoletSyncBook";

std::optional<std::string> valueOf(const pg::Result& result, int row, int column) {
    if (result.isNull(row, column)) return std::nullopt;
    return std::string(result.text(row, column));
}

ContactRow rowOf(const pg::Result& result, int row, int first) {
    ContactRow contact;
    for (int i = 0; i < kFieldCount; ++i)
        contact[static_cast<std::size_t>(i)] = valueOf(result, row, first + i);
    return contact;
}

void addRow(pg::Parameters& parameters, const ContactRow& row) {
    for (const auto& value : row) parameters.push_back(value);
}

std::string placeholders(int first, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? ", $" : "$") + std::to_string(first + i);
    return list;
}

// A transaction rolled back unless committed: a refused or cut-off change leaves nothing.
class Transaction {
  public:
    explicit Transaction(const pg::Connection& connection) : connection_(connection) {
        connection_.command("BEGIN", "write the list");
    }
    ~Transaction() {
        if (open_ && connection_.ok() && connection_.inTransaction()) {
            try {
                connection_.command("ROLLBACK", "write the list");
            } catch (const pg::Error&) {
                // The server rolls back a transaction whose connection goes.
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        open_ = false;
        connection_.command("COMMIT", "store the change");
    }

  private:
    const pg::Connection& connection_;
    bool open_ = true;
};

}  // namespace

ServerSyncList::ServerSyncList(const std::string& name)
    : list_(std::make_unique<tools::ServerList>(name, false)) {
    const pg::Connection& connection = list_->connection();
    try {
        table_ = list_->checkTable();
        const pg::Result schema = connection.exec(
            "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
            "n.oid = c.relnamespace WHERE c.oid = $1::oid",
            {table_->oid}, "read the table");
        if (schema.rows() != 1) throw ToolError(singleQuoted(list_->label()) + " has no Table1.");
        schema_ = std::string(schema.text(0, 0));
    } catch (const pg::Error& error) {
        throw list_->worded(error, false);
    }
    entries_ = connection.quoted(schema_) + "." + connection.quoted(kEntries);
    book_ = connection.quoted(schema_) + "." + connection.quoted(kBook);
    for (const std::string& column : table_->columns)
        columns_ += (columns_.empty() ? "" : ", ") + column;
}

ServerSyncList::~ServerSyncList() = default;

std::string ServerSyncList::name() const { return list_->label(); }

void ServerSyncList::refuse(const std::string& what) const {
    throw ToolError("The table on " + singleQuoted(list_->label()) + " " + what +
                    "; nothing of this change was made.");
}

bool ServerSyncList::hasStateTables() const {
    const pg::Result found = list_->connection().exec(
        "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
        "n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname IN ($2, $3) AND "
        "c.relkind IN ('r', 'p')",
        {schema_, std::string(kEntries), std::string(kBook)}, "read the sync state");
    return found.integer(0, 0) == 2;
}

std::vector<LocalContact> ServerSyncList::contacts() {
    try {
        // One statement: the contacts as they stood at one moment.
        const pg::Result found =
            list_->connection().exec("SELECT " + table_->key + ", " + columns_ + " FROM " +
                                         table_->table + " ORDER BY " + table_->key,
                                     {}, "read the contacts");
        std::vector<LocalContact> contacts;
        contacts.reserve(static_cast<std::size_t>(found.rows()));
        for (int i = 0; i < found.rows(); ++i)
            contacts.push_back({found.integer(i, 0), rowOf(found, i, 1)});
        return contacts;
    } catch (const pg::Error& error) {
        throw list_->worded(error, false);
    }
}

std::vector<SyncEntry> ServerSyncList::entries() {
    try {
        if (!hasStateTables()) return {};
        std::string synced;
        for (std::string_view column : kColumnNames)
            synced += ", " + list_->connection().quoted(column);
        const pg::Result found = list_->connection().exec(
            "SELECT contact, uid, href, etag" + synced + " FROM " + entries_ + " ORDER BY contact",
            {}, "read the sync state");
        std::vector<SyncEntry> entries;
        for (int i = 0; i < found.rows(); ++i) {
            SyncEntry entry;
            entry.contact = found.integer(i, 0);
            entry.uid = valueOf(found, i, 1).value_or("");
            entry.href = valueOf(found, i, 2).value_or("");
            entry.etag = valueOf(found, i, 3);
            entry.synced = rowOf(found, i, 4);
            entries.push_back(std::move(entry));
        }
        return entries;
    } catch (const pg::Error& error) {
        throw list_->worded(error, false);
    }
}

std::optional<std::string> ServerSyncList::bookColumn(const char* column) {
    try {
        if (!hasStateTables()) return std::nullopt;
        const pg::Result found = list_->connection().exec(
            "SELECT " + std::string(column) + " FROM " + book_ + " WHERE id = 1", {},
            "read the sync state");
        if (found.rows() == 0) return std::nullopt;
        return valueOf(found, 0, 0);
    } catch (const pg::Error& error) {
        throw list_->worded(error, false);
    }
}

std::optional<std::string> ServerSyncList::book() { return bookColumn("book"); }

std::optional<std::string> ServerSyncList::token() { return bookColumn("token"); }

std::optional<ServerSyncList::Counts> ServerSyncList::counts() const {
    const pg::Connection& connection = list_->connection();
    const pg::Result tracking = connection.exec("SELECT pg_catalog.current_setting('track_counts')",
                                                {}, "check the change");
    if (tracking.text(0, 0) != "on") return std::nullopt;
    const pg::Result found = connection.exec(
        "SELECT pg_catalog.pg_stat_get_xact_tuples_inserted($1::oid), "
        "pg_catalog.pg_stat_get_xact_tuples_updated($1::oid), "
        "pg_catalog.pg_stat_get_xact_tuples_deleted($1::oid)",
        {table_->oid}, "check the change");
    return Counts{found.integer(0, 0), found.integer(0, 1), found.integer(0, 2)};
}

std::optional<ContactRow> ServerSyncList::lockedRow(std::int64_t key) const {
    const pg::Result found =
        list_->connection().exec("SELECT " + columns_ + " FROM " + table_->table + " WHERE " +
                                     table_->key + " = $1 FOR UPDATE",
                                 {std::to_string(key)}, "read a contact");
    if (found.rows() == 0) return std::nullopt;
    return rowOf(found, 0, 0);
}

void ServerSyncList::makeStateTables() const {
    const pg::Connection& connection = list_->connection();
    std::string synced;
    for (std::string_view column : kColumnNames)
        synced += ", " + connection.quoted(column) + " text";
    connection.command(("CREATE TABLE IF NOT EXISTS " + entries_ +
                        " (href text PRIMARY KEY, uid text NOT NULL, contact bigint NOT NULL, "
                        "etag text" +
                        synced + ")")
                           .c_str(),
                       "make the sync state");
    connection.command(("CREATE TABLE IF NOT EXISTS " + book_ +
                        " (id integer PRIMARY KEY CHECK (id = 1), book text, token text)")
                           .c_str(),
                       "make the sync state");
}

void ServerSyncList::removeContact(const ListChange::Remove& remove) const {
    if (lockedRow(remove.key) != remove.before)
        throw ChangedMeanwhile("the contact was changed in the list during the sync");
    const pg::Result deleted =
        list_->connection().exec("DELETE FROM " + table_->table + " WHERE " + table_->key + " = $1",
                                 {std::to_string(remove.key)}, "delete a contact");
    if (deleted.affected() != 1) refuse("kept a contact that the sync deleted");
}

void ServerSyncList::updateContact(const ListChange::Update& update) const {
    if (lockedRow(update.key) != update.before)
        throw ChangedMeanwhile("the contact was changed in the list during the sync");
    std::string assignments;
    for (int i = 0; i < kFieldCount; ++i)
        assignments += (i ? ", " : "") + table_->columns[static_cast<std::size_t>(i)] + " = $" +
                       std::to_string(i + 1);
    pg::Parameters parameters;
    addRow(parameters, update.after);
    parameters.emplace_back(std::to_string(update.key));
    const pg::Result stored = list_->connection().exec(
        "UPDATE " + table_->table + " SET " + assignments + " WHERE " + table_->key + " = $" +
            std::to_string(kFieldCount + 1) + " RETURNING " + columns_,
        parameters, "change a contact");
    if (stored.rows() != 1) refuse("did not store the change of a contact");
    if (rowOf(stored, 0, 0) != update.after)
        refuse("would not store a contact as the server has it");
}

std::int64_t ServerSyncList::insertContact(const ContactRow& row) const {
    pg::Parameters parameters;
    addRow(parameters, row);
    const pg::Result stored = list_->connection().exec(
        "INSERT INTO " + table_->table + " (" + columns_ + ") VALUES (" +
            placeholders(1, kFieldCount) + ") RETURNING " + table_->key + ", " + columns_,
        parameters, "add a contact");
    if (stored.rows() != 1) refuse("did not store a new contact");
    if (rowOf(stored, 0, 1) != row) refuse("would not store a contact as the server has it");
    return stored.integer(0, 0);
}

void ServerSyncList::writeEntry(const SyncEntry& entry) const {
    const pg::Connection& connection = list_->connection();
    std::string synced;
    std::string replaced;
    for (std::string_view column : kColumnNames) {
        const std::string name = connection.quoted(column);
        synced += ", " + name;
        replaced += ", ";
        replaced += name;
        replaced += " = EXCLUDED.";
        replaced += name;
    }
    pg::Parameters parameters{entry.href, entry.uid, std::to_string(entry.contact), entry.etag};
    addRow(parameters, entry.synced);
    (void)connection.exec("INSERT INTO " + entries_ + " (href, uid, contact, etag" + synced +
                              ") VALUES (" + placeholders(1, 4 + kFieldCount) +
                              ") ON CONFLICT (href) DO UPDATE SET uid = EXCLUDED.uid, contact = "
                              "EXCLUDED.contact, etag = EXCLUDED.etag" +
                              replaced,
                          parameters, "write the sync state");
}

void ServerSyncList::applyInTransaction(const ListChange& change) const {
    const pg::Connection& connection = list_->connection();
    Transaction transaction(connection);
    if (!hasStateTables()) makeStateTables();
    const std::optional<Counts> before = counts();
    for (const auto& remove : change.removes) removeContact(remove);
    for (const auto& update : change.updates) updateContact(update);
    for (const std::string& href : change.forgotten)
        (void)connection.exec("DELETE FROM " + entries_ + " WHERE href = $1", {href},
                              "write the sync state");
    for (const auto& insert : change.inserts) {
        SyncEntry entry = insert.entry;
        entry.contact = insertContact(insert.row);
        writeEntry(entry);
    }
    for (const SyncEntry& entry : change.entries) writeEntry(entry);
    if (change.book)
        (void)connection.exec("INSERT INTO " + book_ +
                                  " (id, book, token) VALUES (1, $1, $2) ON CONFLICT (id) DO "
                                  "UPDATE SET book = EXCLUDED.book, token = EXCLUDED.token",
                              {*change.book, change.token}, "write the sync state");
    // The server's own count of the rows written to Table1, through triggers and rules too:
    // only the contacts asked for.
    if (const std::optional<Counts> after = counts(); before && after) {
        const auto asked = [](std::size_t n) { return static_cast<long long>(n); };
        if (after->inserted - before->inserted != asked(change.inserts.size()) ||
            after->updated - before->updated != asked(change.updates.size()) ||
            after->deleted - before->deleted != asked(change.removes.size()))
            refuse("would also have changed other contacts");
    }
    transaction.commit();
}

void ServerSyncList::apply(const ListChange& change) {
    for (const auto& insert : change.inserts)
        for (const auto& value : insert.row)
            if (value && value->find('\0') != std::string::npos)
                refuse("cannot hold a NUL byte in a value");
    for (const auto& update : change.updates)
        for (const auto& value : update.after)
            if (value && value->find('\0') != std::string::npos)
                refuse("cannot hold a NUL byte in a value");
    try {
        applyInTransaction(change);
    } catch (const pg::Error& error) {
        if (error.kind() == pg::ErrorKind::Lost && error.action() == "store the change")
            throw ToolError("The connection to the server of " + singleQuoted(list_->label()) +
                            " was lost while the sync's change was being stored, so it is not "
                            "known whether it was; the next sync finds out.");
        throw list_->worded(error, true);
    }
}

}  // namespace varnolet::sync
