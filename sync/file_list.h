// SPDX-License-Identifier: MIT
#pragma once
// A contact file as the list of a sync. The sync's state is kept in two tables of its own,
// VarnoletSync (one row per contact on the server) and VarnoletSyncBook (the book and its
// token), which the program and the exports never read. Every write is checked as the
// program checks a save: the change watch must see exactly the contact asked for touched,
// and the contact must read back as written.
#include <filesystem>
#include <optional>
#include <string>

#include "store/sqlite/sqlite.h"
#include "sync/sync_list.h"

namespace varnolet::sync {

class FileList : public SyncList {
  public:
    // Opens the file for writing and checks its Table1 as the program does.
    explicit FileList(const std::filesystem::path& file);

    [[nodiscard]] std::string name() const override;
    [[nodiscard]] std::vector<LocalContact> contacts() override;
    [[nodiscard]] std::vector<SyncEntry> entries() override;
    [[nodiscard]] std::optional<std::string> book() override;
    [[nodiscard]] std::optional<std::string> token() override;
    void apply(const ListChange& change) override;

  private:
    [[nodiscard]] bool hasStateTables() const;
    [[nodiscard]] std::optional<ContactRow> fetch(std::int64_t key) const;
    void removeContact(const ListChange::Remove& remove);
    void updateContact(const ListChange::Update& update);
    std::int64_t insertContact(const ContactRow& row);
    void writeEntry(const SyncEntry& entry);
    [[noreturn]] void refuse(const std::string& what) const;

    std::filesystem::path file_;
    sqlite::Connection connection_;
    std::string rowid_;
};

}  // namespace varnolet::sync
