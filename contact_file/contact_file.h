// SPDX-License-Identifier: MIT
#pragma once
// Contact database files as varnolet-db makes and reads them: a new file is built under a
// temporary name beside its target and takes the target's name only when it is complete.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contact/contact_row.h"
#include "contact/contact_table.h"
#include "platform/files.h"
#include "store/database.h"
#include "store/sqlite/sqlite.h"

namespace varnolet::tools {

// Where a source holds each contact column (-1 where it lacks one), and the names of those
// it lacks, comma-separated.
using ColumnMap = std::array<int, kFieldCount>;
std::string missingColumns(const ColumnMap& columnOf);

// Throws unless `path` names nothing yet (a dangling link counts as something).
void requireAbsent(const std::filesystem::path& path);

// A hash of every value with its length and whether it is NULL, by which an append finds
// the contacts that may be there already.
[[nodiscard]] std::uint64_t contactHash(const ContactRow& row);

// "contact 3 (Ann Smith)": the contact's place in its source and its name, for messages.
std::string contactLabel(long long number, const ContactRow& row);

// Throws, naming the contact and the column, when a value is longer than `limit` bytes, the
// most that the contact file takes in one value.
void requireStorableLengths(const ContactRow& row, long long number, long long limit);

// The name a new file is written under until it is complete: ".NAME.part-XXXXXX" beside it,
// NAME cut short where the whole would exceed the file systems' usual 255 bytes.
std::filesystem::path temporaryPattern(const std::filesystem::path& target);

// The folders above a new file that do not exist yet, made for their owner only (mode 0700
// on POSIX). Unless keep() is called, the destructor removes them again, innermost first and
// only while they are empty.
class MissingFolders {
  public:
    // Throws ToolError naming the folder that could not be made; those made before it are
    // removed again.
    explicit MissingFolders(const std::filesystem::path& file);
    ~MissingFolders();
    MissingFolders(const MissingFolders&) = delete;
    MissingFolders& operator=(const MissingFolders&) = delete;

    // The folders made, outermost first.
    [[nodiscard]] const std::vector<std::filesystem::path>& made() const { return made_; }
    void keep() { kept_ = true; }

  private:
    std::vector<std::filesystem::path> made_;
    bool kept_ = false;
};

// A file that is being written under a temporary name in the target's directory. Nothing
// carries the target's name until commit(); a writer destroyed before that removes its file.
class NewFile {
  public:
    explicit NewFile(std::filesystem::path target,
                     platform::NewFileAccess access = platform::NewFileAccess::Usual);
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
    int interruptSlot_ = -1;
    bool committed_ = false;
};

// Where an import puts its contacts: a new file, or an existing one (--append).
class ContactTarget {
  public:
    virtual ~ContactTarget() = default;
    // Adds the contact; false when it was skipped as a duplicate.
    virtual bool add(const ContactRow& row) = 0;
    virtual void commit() = 0;
    // How many contacts the target held before.
    [[nodiscard]] virtual long long existing() const { return 0; }
    [[nodiscard]] long long added() const { return added_; }
    [[nodiscard]] long long duplicates() const { return duplicates_; }

  protected:
    long long added_ = 0;
    long long duplicates_ = 0;
};

// A new contact database: Table1 with its eight TEXT columns, filled in one transaction.
// Only its owner may read or write it (mode 0600 on POSIX): it holds a person's contacts.
class NewContactDatabase : public ContactTarget {
  public:
    explicit NewContactDatabase(const std::filesystem::path& target);
    ~NewContactDatabase() override;
    NewContactDatabase(const NewContactDatabase&) = delete;
    NewContactDatabase& operator=(const NewContactDatabase&) = delete;

    bool add(const ContactRow& row) override;
    [[nodiscard]] long long rows() const { return added_; }
    void commit() override;

  private:
    // Destroyed in reverse: the statement, the transaction (rolled back), the connection,
    // then the temporary file.
    NewFile file_;
    sqlite::Connection connection_;
    std::optional<sqlite::Transaction> transaction_;
    sqlite::Statement insert_;
};

// An existing contact database that an import adds to through the store, in one batch: nothing
// of the import is in the file unless commit() ran. Opening checks Table1 as the program does
// and takes the write lock at once. Every contact goes through the checks of the window's
// saves (only that row added, every value read back as given, each statement bounded in
// time); the first refusal ends the import, naming the contact and what the table would
// have done. A contact equal in every column to one that was in the file before is skipped;
// contacts of the import are not compared with each other, as a new file would keep them all.
class AppendedContactDatabase : public ContactTarget {
  public:
    explicit AppendedContactDatabase(const std::filesystem::path& file);
    ~AppendedContactDatabase() override;
    AppendedContactDatabase(const AppendedContactDatabase&) = delete;
    AppendedContactDatabase& operator=(const AppendedContactDatabase&) = delete;

    bool add(const ContactRow& row) override;
    void commit() override;
    [[nodiscard]] long long existing() const override {
        return static_cast<long long>(existing_.size());
    }

  private:
    [[nodiscard]] bool isDuplicate(const ContactRow& row, std::uint64_t hash);

    std::filesystem::path file_;
    // Destroyed in reverse: the batch (rolled back unless committed), then the list.
    std::unique_ptr<Database> database_;
    std::unique_ptr<ContactBatch> batch_;
    // The hash of every row that was there before, with its key, sorted by hash.
    std::vector<std::pair<std::uint64_t, std::int64_t>> existing_;
};

// Where an export or a copy reads its contacts: a contact file, or a list on a server.
class ContactSource {
  public:
    virtual ~ContactSource() = default;
    // Calls `visit` with every contact in the order the window shows them. Values that are
    // not text are handed over in their text form; NULL stays nullopt.
    virtual void forEach(const std::function<void(const ContactRow&)>& visit) = 0;
};

// An existing contact database opened read-only; opening checks Table1 and its columns, so
// that nothing is written for a file that cannot be read.
class ContactFileReader : public ContactSource {
  public:
    explicit ContactFileReader(const std::filesystem::path& file);
    ContactFileReader(const ContactFileReader&) = delete;
    ContactFileReader& operator=(const ContactFileReader&) = delete;

    // Every row of Table1's eight columns in the order of their row numbers.
    void forEach(const std::function<void(const ContactRow&)>& visit) override;

  private:
    std::filesystem::path file_;
    sqlite::Connection connection_;
    std::string rowid_;  // a name for the row number that no column shadows
};

// True when the file begins like an Access (Jet or ACE) database.
bool looksLikeAccessFile(const std::filesystem::path& file);

}  // namespace varnolet::tools
