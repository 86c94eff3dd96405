// SPDX-License-Identifier: MIT
#pragma once
// The one layer over libpq: RAII owners of a connection and its results, statements that
// always take their values as parameters, and one error type that keeps the server's
// SQLSTATE and tells a lost connection from a refused statement. Nothing else in the
// project calls PQ*. The layer words nothing for the user.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace varnolet::pg {

enum class ErrorKind {
    Lost,      // no connection: refused, unreachable, or gone during the session (class 08)
    Login,     // the server refused the login (class 28, 3D000: no such database)
    Busy,      // lock_timeout, deadlock, serialization failure (55P03, 40P01, 40001)
    ReadOnly,  // the role may not write, or the session or server is read-only (42501, 25006)
    TimedOut,  // statement_timeout or a cancel (57014)
    Full,      // the server is out of room (class 53)
    Refused,   // a constraint, trigger or the data itself refused the values (classes 22, 23, P0)
    Other,
};

// A failing libpq call or statement: the server's SQLSTATE (empty when the client found the
// failure), its primary message and what the caller was doing.
class Error : public std::runtime_error {
  public:
    Error(std::string sqlstate, std::string message, std::string_view action, bool lost);

    [[nodiscard]] const std::string& sqlstate() const { return sqlstate_; }
    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] const std::string& action() const { return action_; }
    [[nodiscard]] ErrorKind kind() const;

  private:
    std::string sqlstate_;
    std::string message_;
    std::string action_;
    bool lost_;
};

// One result, freed when it goes.
class Result {
  public:
    Result() = default;
    explicit Result(pg_result* result) : result_(result) {}
    ~Result();
    Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    [[nodiscard]] int rows() const;
    [[nodiscard]] bool isNull(int row, int column) const;
    // The value's bytes, in text form unless the statement asked for binary results.
    [[nodiscard]] std::string_view text(int row, int column) const;
    // An integer column: its text form, or the 2, 4 or 8 bytes of binary results.
    [[nodiscard]] std::int64_t integer(int row, int column) const;
    // Rows the INSERT, UPDATE or DELETE itself affected.
    [[nodiscard]] std::int64_t affected() const;

  private:
    pg_result* result_ = nullptr;
};

// A statement's values, each a text or NULL; the server gives them their column's type.
using Parameters = std::vector<std::optional<std::string>>;

// Who and where, as messages may name them. Never the password.
struct Where {
    std::string user;
    std::string host;  // a folder for a Unix socket
    std::string port;
    std::string database;
    std::string service;
};

// One connection. It can be neither copied nor moved.
class Connection {
  public:
    // Connects with these libpq keywords and values, in order: a later one overrides an
    // earlier one, and a connection string or URI given as "dbname" is read in its place
    // (so the URI overrides what comes before it). Throws Error.
    explicit Connection(const std::vector<std::pair<std::string, std::string>>& parameters);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;

    // Whether the connection stands as far as the client knows; a failed statement
    // tells it that the server went away.
    [[nodiscard]] bool ok() const;
    // Connects again with the same parameters. Throws Error.
    void reset();
    [[nodiscard]] Where where() const;

    // Runs one statement with its values as parameters. Throws Error naming `action`.
    Result exec(const std::string& sql, const Parameters& parameters, std::string_view action,
                bool binaryResults = false) const;
    // Runs SQL that takes no values (BEGIN, COMMIT, ...). Throws Error naming `action`.
    void command(const char* sql, std::string_view action) const;
    // Whether a transaction is open, or was left failed.
    [[nodiscard]] bool inTransaction() const;

    // A name (table, column) quoted for SQL text.
    [[nodiscard]] std::string quoted(std::string_view name) const;

  private:
    [[noreturn]] void fail(std::string_view action) const;
    Result checked(pg_result* result, std::string_view action) const;

    pg_conn* conn_ = nullptr;
};

// What a connection string or URI names, with the PG* variables and the built-in
// defaults filling in what it leaves out, read without connecting. nullopt when libpq cannot
// read it; `error` then says why.
[[nodiscard]] std::optional<Where> parseWhere(const std::string& name, std::string& error);
// Whether the string or URI gives this keyword itself (connect_timeout, service, ...).
[[nodiscard]] bool givesKeyword(const std::string& name, std::string_view keyword);

}  // namespace varnolet::pg
