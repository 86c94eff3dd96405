// SPDX-License-Identifier: MIT
#pragma once
// Contact database files as varnolet-db makes and reads them: a new file is built under a
// temporary name beside its target and takes the target's name only when it is complete.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "store/contact_table.h"
#include "store/sqlite.h"

namespace varnolet::tools {

// A failure that the command reports and ends with exit status 1.
class ToolError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The eight contact columns in index order; nullopt is NULL.
using ContactRow = std::array<std::optional<std::string>, kFieldCount>;

// Where a source holds each contact column (-1 where it lacks one), and the names of those
// it lacks, comma-separated.
using ColumnMap = std::array<int, kFieldCount>;
std::string missingColumns(const ColumnMap& columnOf);

// Throws unless `path` names nothing yet (a dangling link counts as something).
void requireAbsent(const std::filesystem::path& path);

// A file that is being written under a temporary name in the target's directory. Nothing
// carries the target's name until commit(); a writer destroyed before that removes its file.
class NewFile {
  public:
    explicit NewFile(std::filesystem::path target);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    [[nodiscard]] const std::filesystem::path& temporary() const { return temporary_; }
    [[nodiscard]] const std::filesystem::path& target() const { return target_; }
    // Flushes the temporary file to disk and gives it the target's name, never replacing a
    // file that appeared there meanwhile.
    void commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

// A new contact database: Table1 with its eight TEXT columns, filled in one transaction.
class NewContactDatabase {
  public:
    explicit NewContactDatabase(const std::filesystem::path& target);
    ~NewContactDatabase();
    NewContactDatabase(const NewContactDatabase&) = delete;
    NewContactDatabase& operator=(const NewContactDatabase&) = delete;

    void add(const ContactRow& row);
    [[nodiscard]] long long rows() const { return rows_; }
    void commit();

  private:
    // Destroyed in reverse: the statement, the transaction (rolled back), the connection,
    // then the temporary file.
    NewFile file_;
    sqlite::Connection connection_;
    std::optional<sqlite::Transaction> transaction_;
    sqlite::Statement insert_;
    long long rows_ = 0;
};

// An existing contact database opened read-only; opening checks Table1 and its columns, so
// that nothing is written for a file that cannot be read.
class ContactFileReader {
  public:
    explicit ContactFileReader(const std::filesystem::path& file);
    ContactFileReader(const ContactFileReader&) = delete;
    ContactFileReader& operator=(const ContactFileReader&) = delete;

    // Calls `visit` with every row of Table1's eight columns in the order of their row
    // numbers, as the window shows them. Values that are not text are handed over in
    // SQLite's text form; NULL stays nullopt.
    void forEach(const std::function<void(const ContactRow&)>& visit);

  private:
    std::filesystem::path file_;
    sqlite::Connection connection_;
    std::string rowid_;  // a name for the row number that no column shadows
};

// True when the file begins like an Access (Jet or ACE) database.
bool looksLikeAccessFile(const std::filesystem::path& file);

}  // namespace varnolet::tools
