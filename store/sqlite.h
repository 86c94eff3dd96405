// SPDX-License-Identifier: MIT
#pragma once
// Small RAII owners for the SQLite C API, in the manner of SQLiteCpp.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varnolet::sqlite {

// How long one step of a statement may run before it is stopped, unless set otherwise.
inline constexpr std::chrono::milliseconds kDefaultStatementTimeout{5000};

class Connection {
  public:
    Connection();
    // Opens an existing file; never creates one. Throws StoreError naming `path`.
    Connection(const std::string& path, bool readOnly);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] sqlite3* handle() const { return db_; }
    [[nodiscard]] const std::string& path() const { return path_; }

    // Runs SQL that returns no rows; `action` words a failure for the user.
    void exec(const char* sql, std::string_view action) const;
    // Turns a failing result code into the store's exception, worded for `action`.
    [[noreturn]] void fail(int resultCode, std::string_view action) const;
    // Checks a result code: SQLITE_OK, SQLITE_ROW and SQLITE_DONE pass.
    void check(int resultCode, std::string_view action) const;

    // Bounds the time of every step of a statement (a runaway trigger, say): a step that
    // runs longer fails with a "took too long" description.
    void setStatementTimeout(std::chrono::milliseconds limit);

    // Brackets one step, for the statement timeout.
    void startStep() const;
    void endStep() const;

  private:
    struct Watchdog;
    sqlite3* db_ = nullptr;
    std::string path_;
    // On the heap, where SQLite's progress handler finds it also after the owner moved.
    std::unique_ptr<Watchdog> watchdog_;
};

// One row of a table inserted, updated or deleted.
struct RowChange {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    std::int64_t oldRowid = 0;  // Update and Delete
    std::int64_t newRowid = 0;  // Insert and Update
};

// Records every row of one table of the main database that statements insert, update or
// delete while it lives: directly, through triggers, or by a conflict rule (REPLACE deletes
// the row in the way), as SQLite's pre-update hook reports them. Changes to other tables
// are left out. One watch per connection at a time.
class ChangeWatch {
  public:
    ChangeWatch(const Connection& connection, std::string_view table);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    ChangeWatch(ChangeWatch&&) = delete;
    ChangeWatch& operator=(ChangeWatch&&) = delete;

    [[nodiscard]] const std::vector<RowChange>& changes() const { return changes_; }
    // False when a change could not be recorded (out of memory): nothing is known then.
    [[nodiscard]] bool complete() const { return !overflowed_; }

  private:
    // SQLite's pre-update hook; its rowids are sqlite3_int64, which is long long.
    static void record(void* self, sqlite3* db, int operation, const char* database,
                       const char* table, long long oldRowid, long long newRowid);

    const Connection& connection_;
    std::string table_;
    std::vector<RowChange> changes_;
    bool overflowed_ = false;
};

class Statement {
  public:
    Statement() = default;
    Statement(const Connection& connection, const std::string& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, std::int64_t value);
    void bind(int index, const std::string& text);
    // Steps once; true while a row is there. `action` words the error for the user.
    bool step(std::string_view action);
    void reset();
    [[nodiscard]] bool active() const { return active_; }

    [[nodiscard]] std::int64_t columnInt64(int index) const;
    [[nodiscard]] Value columnValue(int index) const;

  private:
    const Connection* connection_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool active_ = false;
};

// Quotes a fixed identifier of the contact table for SQL text.
std::string quoted(std::string_view identifier);

}  // namespace varnolet::sqlite
