// SPDX-License-Identifier: MIT
#pragma once
// A temporary program directory with a varnolet.mdb that holds exactly the rows a test
// needs. Written and read with the bare SQLite API, so tests check the file, not the store.
#include <array>
#include <filesystem>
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

class TempProgramDir {
  public:
    TempProgramDir();
    ~TempProgramDir();
    TempProgramDir(const TempProgramDir&) = delete;
    TempProgramDir& operator=(const TempProgramDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return dir_; }
    [[nodiscard]] std::filesystem::path database() const { return dir_ / "varnolet.mdb"; }

    // Makes varnolet.mdb with the contact table (or `schemaSql`) and these rows.
    void createContacts(const std::vector<ContactRow>& rows,
                        const std::string& schemaSql = kContactTableSql) const;
    // Runs SQL on the file through a connection of its own.
    void exec(const std::string& sql) const;
    // Every row of Table1's eight columns in rowid order.
    [[nodiscard]] std::vector<ContactRow> readAll() const;
    // The Name column of every row in rowid order (NULL as "<null>").
    [[nodiscard]] std::vector<std::string> names() const;
    // The file's bytes, to prove it unchanged.
    [[nodiscard]] std::string bytes() const;

  private:
    std::filesystem::path dir_;
};

}  // namespace varnolet::testing
