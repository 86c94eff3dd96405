// SPDX-License-Identifier: MIT
#pragma once
// The contact table in one SQLite database file.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/database.h"
#include "store/sqlite/sqlite.h"
#include "store/store_error.h"

namespace varnolet {

class FileDatabase final : public Database {
  public:
    // Opens an existing contact database and checks that it holds Table1 with the eight
    // columns. Throws StoreError with a description that names the file.
    FileDatabase(const std::string& path, const DatabaseSettings& settings);

    [[nodiscard]] const std::string& path() const override { return connection_.path(); }
    [[nodiscard]] std::string shownName() const override;

    // Throws what opening would say about the file at `path` from its place and first
    // bytes alone (missing, a folder, not SQLite, ...), without opening it.
    static void checkFile(const std::string& path);

    [[nodiscard]] std::vector<std::int64_t> loadKeys(std::size_t expected) override;
    [[nodiscard]] std::optional<Value> fetchColumn(int column, std::int64_t key,
                                                   bool continueScan) override;
    [[nodiscard]] std::optional<Row> fetchRow(std::int64_t key) override;
    [[nodiscard]] std::int64_t insert(const Edits& edits) override;
    void update(std::int64_t key, const Edits& edits, const Row& shown) override;
    bool remove(std::int64_t key) override;
    [[nodiscard]] std::unique_ptr<ContactBatch> beginBatch() override;
    // Resets open statements and ends the read transaction.
    void release() override;
    // Whether the path still names the file that was opened (not removed or replaced).
    [[nodiscard]] bool sameFile() const override;

  private:
    class Batch;
    // One contact of a batch, inside its transaction.
    std::int64_t addToBatch(const Edits& values);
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
    // `doing` and `nothing` word a refusal ("Saving the new contact", "Nothing was saved.").
    [[nodiscard]] std::optional<std::int64_t> insertedRow(
        const sqlite::ChangeWatch& watch, std::string_view doing = "Saving the new contact",
        std::string_view nothing = {}) const;
    [[nodiscard]] bool onlyThisRow(const sqlite::ChangeWatch& watch, std::int64_t key,
                                   sqlite::RowChange::Kind kind, std::string_view doing) const;
    // What the table would also have done to other contacts, in the user's words.
    // `nothing` ends the description; left empty, it follows from `kind`.
    [[nodiscard]] StoreError otherContacts(std::string_view doing, const sqlite::ChangeWatch& watch,
                                           std::optional<std::int64_t> key,
                                           sqlite::RowChange::Kind kind,
                                           std::string_view nothing = {}) const;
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
