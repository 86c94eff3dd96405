// SPDX-License-Identifier: MIT
#pragma once
// A temporary program directory with a varnolet.mdb that holds exactly the rows a test
// needs. Written and read with the bare SQLite API, so tests check the file, not the store.
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnolet::testing {

// The eight contact columns in index order; nullopt is NULL.
using ContactRow = std::array<std::optional<std::string>, 8>;

// A row whose Name is `name` and whose other columns derive from it ("<name> street", ...).
ContactRow contactNamed(const std::string& name);

inline constexpr const char* kContactTableSql =
    "CREATE TABLE Table1 (Name TEXT, Address TEXT, Birthday TEXT, Email TEXT, "
    "JoiningDate TEXT, Mobile TEXT, Phone_Number TEXT, Notes TEXT)";

// The contact table on a server as unquoted SQL makes it: table1 and lower-case columns, so
// that SQL written for the file (INSERT INTO Table1 (Name) ...) runs unchanged on it.
inline constexpr const char* kServerContactTableSql =
    "CREATE TABLE Table1 (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, Name TEXT, "
    "Address TEXT, Birthday TEXT, Email TEXT, JoiningDate TEXT, Mobile TEXT, Phone_Number TEXT, "
    "Notes TEXT)";

// Whether the tests' lists are on the test server instead of in the file: CTest runs the
// store, window and handler suites once for each engine, the second time with
// VARNOLET_TEST_ENGINE=postgresql. Cases of the file alone skip themselves there.
[[nodiscard]] bool onServer();
#define VARNOLET_FILE_ONLY(why) \
    if (::varnolet::testing::onServer()) GTEST_SKIP() << "a case of the database file: " << why

class TempServerList;

class TempProgramDir {
  public:
    TempProgramDir();
    ~TempProgramDir();
    TempProgramDir(const TempProgramDir&) = delete;
    TempProgramDir& operator=(const TempProgramDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return dir_; }
    [[nodiscard]] std::filesystem::path database() const { return dir_ / "varnolet.mdb"; }
    // The name the program opens: the file, or the list's URI on the test server.
    [[nodiscard]] std::string listName() const;

    // Makes varnolet.mdb with the contact table (or `schemaSql`) and these rows.
    void createContacts(const std::vector<ContactRow>& rows,
                        const std::string& schemaSql = kContactTableSql) const;
    // Runs SQL on the file through a connection of its own.
    void exec(const std::string& sql) const;
    // Every row of Table1's eight columns in rowid order.
    [[nodiscard]] std::vector<ContactRow> readAll() const;
    // The Name column of every row in rowid order (NULL as "<null>").
    [[nodiscard]] std::vector<std::string> names() const;
    // The file's bytes, to prove it unchanged; on the server, every row with its key.
    [[nodiscard]] std::string bytes() const;

  private:
    std::filesystem::path dir_;
    std::unique_ptr<TempServerList> server_;
};

}  // namespace varnolet::testing
