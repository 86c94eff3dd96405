// SPDX-License-Identifier: MIT
#pragma once
// The one layer over the SQLite C API, in the manner of SQLiteCpp: RAII owners of the
// connection, its statements and its transactions, a bound on each statement's time, a watch
// over the rows a statement changed, and one error type that carries SQLite's result code. Nothing
// else in the project calls sqlite3_*. The layer words nothing for the user: the store and
// varnolet-db each turn an Error into their own wording.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact_row.h"
#include "contact/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varnolet::sqlite {

// A bound for one step of a statement that serves a person waiting at the window.
inline constexpr std::chrono::milliseconds kDefaultStatementTimeout{5000};

// The kinds of failure that callers word differently, from SQLite's primary result code.
enum class ErrorKind {
    Busy,          // SQLITE_BUSY, SQLITE_LOCKED
    ReadOnly,      // SQLITE_READONLY
    Damaged,       // SQLITE_CORRUPT
    NotADatabase,  // SQLITE_NOTADB
    Full,          // SQLITE_FULL
    CannotOpen,    // SQLITE_CANTOPEN
    Refused,       // SQLITE_CONSTRAINT, SQLITE_MISMATCH, SQLITE_TOOBIG
    TimedOut,      // SQLITE_INTERRUPT from the connection's statement timeout
    Other,
};

// A failing SQLite call: its extended result code, SQLite's own message and what the caller
// was doing (e.g. "read a contact").
class Error : public std::runtime_error {
  public:
    Error(int code, const std::string& message, std::string_view action, bool timedOut = false);

    [[nodiscard]] int code() const { return code_; }
    [[nodiscard]] ErrorKind kind() const;
    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] const std::string& action() const { return action_; }
    // A read-only connection met the journal of a write that was cut off, which only a
    // connection that may write can roll back.
    [[nodiscard]] bool isRollbackNeeded() const;

  private:
    int code_;
    std::string message_;
    std::string action_;
    bool timedOut_;
};

enum class OpenMode { ReadOnly, ReadWrite };

// One open database file. It can be neither copied nor moved: its statements and
// transactions keep a reference to it.
class Connection {
  public:
    // Opens an existing file; never creates one. Throws Error.
    Connection(const std::string& path, OpenMode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

    void setBusyTimeout(std::chrono::milliseconds timeout) const;
    // Bounds every step of a statement (a trigger that never ends, say): a step that runs
    // longer is stopped and fails with ErrorKind::TimedOut. Zero, as opened, is no bound.
    void setStatementTimeout(std::chrono::milliseconds limit);
    [[nodiscard]] std::chrono::milliseconds statementTimeout() const { return watchdog_.limit; }
    // A double-quoted name that is not a column must be an error, never a text literal.
    void refuseDoubleQuotedStrings() const;
    // Runs SQL that returns no rows. Throws Error naming `action`.
    void exec(const char* sql, std::string_view action) const;
    [[nodiscard]] std::int64_t lastInsertRowid() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    [[nodiscard]] std::int64_t changes() const;
    // Whether a transaction is open (the connection is out of autocommit).
    [[nodiscard]] bool inTransaction() const;
    // The most bytes one text or blob may have in this file.
    [[nodiscard]] std::int64_t lengthLimit() const;
    // Closes the file now and reports a failure; the destructor closes silently. Every
    // statement must be gone first.
    void close(std::string_view action);

    // Throws the Error for a failing result code of this connection.
    [[noreturn]] void fail(int resultCode, std::string_view action) const;
    // SQLITE_OK, SQLITE_ROW and SQLITE_DONE pass; any other code throws.
    void check(int resultCode, std::string_view action) const;

  private:
    friend class Statement;
    friend class Transaction;
    friend class ChangeWatch;

    // The statement timeout, kept by SQLite's progress handler. The clock is first read
    // by the handler, not at every step: a scan steps once per row, and most steps end
    // long before the handler is called.
    struct Watchdog {
        std::chrono::milliseconds limit{0};
        bool stepping = false;
        std::optional<std::chrono::steady_clock::time_point> deadline;
        bool expired = false;
        static int onProgress(void* self);
    };
    // Brackets one step, for the statement timeout.
    void startStep() const;
    void endStep() const;

    sqlite3* db_ = nullptr;
    std::string path_;
    mutable Watchdog watchdog_;
};

class Statement {
  public:
    Statement() = default;
    // Prepares `sql` for repeated use. Throws Error naming `action`.
    Statement(const Connection& connection, const std::string& sql, std::string_view action);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, std::int64_t value);
    void bind(int index, const std::string& text);
    void bindNull(int index);
    // The text, or NULL when there is none.
    void bindOptional(int index, const std::optional<std::string>& text);
    // A contact's eight columns from parameter `first` on, NULL where one has no value.
    void bindRow(int first, const tools::ContactRow& row);
    // Steps once; true while a row is there. Throws Error naming `action`.
    bool step(std::string_view action);
    // Ready to step from the start again, with every parameter unbound.
    void reset();
    [[nodiscard]] bool active() const { return active_; }

    [[nodiscard]] std::int64_t columnInt64(int index) const;
    [[nodiscard]] Value columnValue(int index) const;

  private:
    const Connection* connection_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool active_ = false;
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

// A transaction that is rolled back when it goes out of scope without commit(). The
// destructor never throws; a rollback that fails leaves what SQLite left.
class Transaction {
  public:
    enum class Kind { Deferred, Immediate };
    Transaction(const Connection& connection, Kind kind, std::string_view action);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction(Transaction&&) = delete;
    Transaction& operator=(Transaction&&) = delete;

    // Throws Error; the transaction then stays open and the destructor rolls it back.
    void commit(std::string_view action);

  private:
    const Connection& connection_;
    bool open_ = true;
};

// Quotes a fixed identifier of the contact table for SQL text.
std::string quoted(std::string_view identifier);

}  // namespace varnolet::sqlite
