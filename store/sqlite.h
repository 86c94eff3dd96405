// SPDX-License-Identifier: MIT
#pragma once
// Small RAII owners for the SQLite C API, in the manner of SQLiteCpp.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varnolet::sqlite {

class Connection {
  public:
    Connection() = default;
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

  private:
    sqlite3* db_ = nullptr;
    std::string path_;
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
