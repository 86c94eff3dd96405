// SPDX-License-Identifier: MIT
#pragma once
// The contact table in one database file: opening with its checks, the keyset, fetching
// values by rowid, and the writes, each a transaction of its own.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contact/contact_table.h"
#include "platform/files.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "store/value.h"

namespace varnolet {

using Row = std::array<Value, kFieldCount>;
// The texts to write, by column; nullopt leaves a column alone.
using Edits = std::array<std::optional<std::string>, kFieldCount>;

class Database {
  public:
    // Opens an existing contact database and checks that it holds Table1 with the eight
    // columns. Throws StoreError with a description that names the file.
    Database(const std::string& path, bool readOnly, std::chrono::milliseconds busyTimeout,
             std::chrono::milliseconds statementTimeout = sqlite::kDefaultStatementTimeout);
    // Its statements keep a reference to the connection, so it stays where it was made.
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    Database(Database&&) = delete;
    Database& operator=(Database&&) = delete;

    [[nodiscard]] const std::string& path() const { return connection_.path(); }

    // Throws what opening would say about the file at `path` from its place and first
    // bytes alone (missing, a folder, not SQLite, ...), without opening it.
    static void checkFile(const std::string& path);

    // The rowids of Table1 in ascending order. `expected` is how many there were last time:
    // room for them is taken at once, so a Refresh of a large table does not hold the old
    // keys beside several growing copies of the new ones.
    [[nodiscard]] std::vector<std::int64_t> loadKeys(std::size_t expected = 0);
    // One column of one row; nullopt when the row is gone. `continueScan` says the caller
    // is walking forward, so the open scan of that column can be stepped on.
    [[nodiscard]] std::optional<Value> fetchColumn(int column, std::int64_t key, bool continueScan);
    [[nodiscard]] std::optional<Row> fetchRow(std::int64_t key);

    // Each write is one transaction, which is kept only if it did exactly what was asked:
    // one row of Table1 added, changed or deleted, no other row touched, and the edited
    // columns holding the typed texts as typed. Otherwise it is rolled back and StoreError
    // says what the table would have done; nothing is changed on failure.
    [[nodiscard]] std::int64_t insert(const Edits& edits);
    // Writes the edited columns only if the file still holds what the boxes showed.
    void update(std::int64_t key, const Edits& edits, const Row& shown);
    // False when the row was already gone.
    bool remove(std::int64_t key);

    // Ends the reads of the current event: resets open statements, ends the read
    // transaction, so that other programs can write the file.
    void release();
    // Whether the path still names the file that was opened (not removed or replaced).
    [[nodiscard]] bool sameFile() const;

  private:
    void checkTable();
    void prepareStatements();
    [[nodiscard]] sqlite::Statement prepare(const std::string& sql) const;
    void beginRead();
    // Runs `body` in a write transaction of its own, which is rolled back and `statement`
    // reset if the body throws.
    template <typename Body>
    auto write(sqlite::Statement& statement, Body body);
    // What a write did, from the rows its statement touched; each throws StoreError when
    // the table did more (or other) than asked.
    [[nodiscard]] std::optional<std::int64_t> insertedRow(const sqlite::ChangeWatch& watch) const;
    [[nodiscard]] bool onlyThisRow(const sqlite::ChangeWatch& watch, std::int64_t key,
                                   sqlite::RowChange::Kind kind, std::string_view doing) const;
    // What the table would also have done to other contacts, in the user's words.
    [[nodiscard]] StoreError otherContacts(std::string_view doing, const sqlite::ChangeWatch& watch,
                                           std::optional<std::int64_t> key,
                                           sqlite::RowChange::Kind kind) const;
    void checkTypedTexts(const Edits& edits, const Row& stored) const;
    void checkUntouched(const Edits& edits, const Row& before, const Row& stored) const;
    sqlite::Statement& insertStatement(unsigned columns);
    sqlite::Statement& updateStatement(unsigned columns);

    sqlite::Connection connection_;
    std::optional<platform::FileIdentity> identity_;
    std::string rowid_ = "rowid";  // a name for the rowid that no column shadows
    // The reads of the current event share one transaction, until release().
    std::optional<sqlite::Transaction> read_;
    bool writing_ = false;

    sqlite::Statement selectKeys_;
    sqlite::Statement selectRow_;
    sqlite::Statement deleteRow_;
    std::array<sqlite::Statement, kFieldCount> scanColumn_;
    std::array<std::int64_t, kFieldCount> scanRowid_{};  // the row each open scan stands on
    std::map<unsigned, sqlite::Statement> insertByColumns_;
    std::map<unsigned, sqlite::Statement> updateByColumns_;
};

}  // namespace varnolet
