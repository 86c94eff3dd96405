// SPDX-License-Identifier: MIT
#pragma once
// The floor: the same work done with the bare SQLite C API on the same file, so that each
// figure of the program can be set beside what the storage engine itself needs.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace varnolet::bench {

// Case-blind equality by the rule of the Search: both texts upper-cased with
// QString::toUpper, then compared exactly. ASCII texts take a byte-wise path.
class UpperMatcher {
  public:
    explicit UpperMatcher(const QString& needle);
    [[nodiscard]] bool matches(std::string_view utf8) const;

  private:
    QString upper_;
    std::string asciiUpper_;  // the upper-cased needle when it is ASCII
    bool upperIsAscii_ = false;
};

class Floor {
  public:
    explicit Floor(const std::string& path);
    ~Floor();
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    [[nodiscard]] std::vector<std::int64_t> loadKeys();
    // The eight texts of one row, in a statement of its own (no transaction held).
    [[nodiscard]] std::array<std::string, 8> fetchRow(std::int64_t key);
    // The first rowid whose column matches, in rowid order; -1 when none does.
    [[nodiscard]] std::int64_t scanFor(int column, const UpperMatcher& matcher);
    void deleteRow(std::int64_t key);
    // Gives the last row a Name and a Phone Number that no other row holds.
    void markLastRow(const std::string& name, const std::string& phone);
    std::int64_t insertRow(const std::string& name);

  private:
    void exec(const char* sql);
    sqlite3_stmt* prepare(const std::string& sql);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* keys_ = nullptr;
    sqlite3_stmt* row_ = nullptr;
    std::array<sqlite3_stmt*, 8> scans_{};
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace varnolet::bench
