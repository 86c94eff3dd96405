// SPDX-License-Identifier: MIT
#pragma once
// The one layer over the SQLite C API, in the manner of SQLiteCpp: RAII owners of the
// connection, its statements and its transactions, and one error type that carries SQLite's
// result code. Nothing else in the project calls sqlite3_*. The layer words nothing for the
// user: the store and varnolet-db each turn an Error into their own wording.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varnolet::sqlite {

// The kinds of failure that callers word differently, from SQLite's primary result code.
enum class ErrorKind {
    Busy,          // SQLITE_BUSY, SQLITE_LOCKED
    ReadOnly,      // SQLITE_READONLY
    Damaged,       // SQLITE_CORRUPT
    NotADatabase,  // SQLITE_NOTADB
    Full,          // SQLITE_FULL
    CannotOpen,    // SQLITE_CANTOPEN
    Refused,       // SQLITE_CONSTRAINT, SQLITE_MISMATCH, SQLITE_TOOBIG
    Other,
};

// A failing SQLite call: its extended result code, SQLite's own message and what the caller
// was doing (e.g. "read a contact").
class Error : public std::runtime_error {
  public:
    Error(int code, const std::string& message, std::string_view action);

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
    sqlite3* db_ = nullptr;
    std::string path_;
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
