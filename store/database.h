// SPDX-License-Identifier: MIT
#pragma once
// The contact table as the record set and the data control use it, whichever engine holds
// it: a database file (store/sqlite/) or a server (store/postgresql/). Opening with its
// checks, the keyset, fetching values by key, and the writes, each a transaction of its own.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact_table.h"
#include "contact/value.h"
#include "store/store_error.h"

namespace varnolet {

using Row = std::array<Value, kFieldCount>;
// The texts to write, by column; nullopt leaves a column alone.
using Edits = std::array<std::optional<std::string>, kFieldCount>;

// A bound for one statement that serves a person waiting at the window.
inline constexpr std::chrono::milliseconds kDefaultStatementTimeout{5000};
// How long a read or a write waits for another program's lock, in the window and in
// varnolet-db alike.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{3000};

struct DatabaseSettings {
    bool readOnly = false;
    // How long a write waits for another program's or user's lock before it is busy.
    std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout;
    // How long one statement may run (a trigger that never ends) before it is stopped.
    std::chrono::milliseconds statementTimeout = kDefaultStatementTimeout;
};

// Many contacts added in one transaction, as an import adds them (Database::beginBatch).
// Each is checked as Database::insert checks a new contact; nothing is kept unless commit()
// runs, and a batch destroyed before that rolls everything back.
class ContactBatch {
  public:
    virtual ~ContactBatch() = default;
    ContactBatch(const ContactBatch&) = delete;
    ContactBatch& operator=(const ContactBatch&) = delete;
    ContactBatch(ContactBatch&&) = delete;
    ContactBatch& operator=(ContactBatch&&) = delete;

    // Adds one contact with every column as given, nullopt as NULL, and returns its key. It
    // is kept in the batch only if the table added exactly that row: no other row touched,
    // every column read back as given. Otherwise StoreError says what the table would have
    // done, and the batch must be dropped.
    virtual std::int64_t add(const Edits& values) = 0;
    virtual void commit() = 0;

  protected:
    ContactBatch() = default;
};

class Database {
  public:
    virtual ~Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    Database(Database&&) = delete;
    Database& operator=(Database&&) = delete;

    // Whether `name` names a list on a server (a postgresql:// or postgres:// URI) rather
    // than a database file.
    [[nodiscard]] static bool isServerName(std::string_view name);
    // Throws what opening would say about the file `name` from its place and first bytes
    // alone (missing, a folder, not SQLite, ...), without opening it. A server name is
    // only tried by opening it.
    static void checkFile(const std::string& name);
    // How the window's title names the list `name`: user@host/database for a list on a
    // server, nothing for a file (the title stays the program's own).
    [[nodiscard]] static std::string titleName(const std::string& name);
    // Opens the contact table that `name` names and checks that it holds Table1 with the
    // eight columns. Throws StoreError with a description that names the list.
    [[nodiscard]] static std::unique_ptr<Database> open(const std::string& name,
                                                        const DatabaseSettings& settings);

    // The name the list was opened by, as given.
    [[nodiscard]] virtual const std::string& path() const = 0;
    // The list as messages name it: the file in quotes, or user@host/database for a server.
    [[nodiscard]] virtual std::string shownName() const = 0;

    // The keys of Table1 in ascending order. `expected` is how many there were last time:
    // room for them is taken at once, so a Refresh of a large table does not hold the old
    // keys beside several growing copies of the new ones.
    [[nodiscard]] virtual std::vector<std::int64_t> loadKeys(std::size_t expected = 0) = 0;
    // One column of one row; nullopt when the row is gone. `continueScan` says the caller
    // is walking forward, so the open scan of that column can be stepped on.
    [[nodiscard]] virtual std::optional<Value> fetchColumn(int column, std::int64_t key,
                                                           bool continueScan) = 0;
    [[nodiscard]] virtual std::optional<Row> fetchRow(std::int64_t key) = 0;

    // Each write is one transaction, which is kept only if it did exactly what was asked:
    // one row of Table1 added, changed or deleted, no other row touched, and the edited
    // columns holding the typed texts as typed. Otherwise it is rolled back and StoreError
    // says what the table would have done; nothing is changed on failure.
    [[nodiscard]] virtual std::int64_t insert(const Edits& edits) = 0;
    // Writes the edited columns only if the table still holds what the boxes showed.
    virtual void update(std::int64_t key, const Edits& edits, const Row& shown) = 0;
    // False when the row was already gone.
    virtual bool remove(std::int64_t key) = 0;
    // Begins a batch of new contacts, taking the write lock at once so that nobody else
    // writes until it ends. While it lives, loadKeys() and fetchRow() read inside it, and no
    // other write may be made. An engine that cannot add in batches throws StoreError.
    [[nodiscard]] virtual std::unique_ptr<ContactBatch> beginBatch();

    // Ends the reads of the current event, so that others can write.
    virtual void release() = 0;
    // Whether the name still leads to what was opened: the same file (not removed or
    // replaced). A server list stays itself and connects again when it must.
    [[nodiscard]] virtual bool sameFile() const = 0;

  protected:
    Database() = default;
};

}  // namespace varnolet
