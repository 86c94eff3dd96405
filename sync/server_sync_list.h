// SPDX-License-Identifier: MIT
#pragma once
// A list on a PostgreSQL server as the list of a sync. The sync's state is kept in the
// tables VarnoletSync and VarnoletSyncBook beside Table1, in its schema, made by the first
// sync; the program and the exports never read them. Each change is one transaction: the
// contacts it touches are locked and compared with what the sync read (a contact changed
// meanwhile is left for the next sync), each write must touch exactly its own row and read
// back as written, and the server's count of the rows written to Table1 must be what was
// asked.
#include <memory>
#include <optional>
#include <string>

#include "sync/sync_list.h"

namespace varnolet {
struct ServerTableCheck;
}
namespace varnolet::tools {
class ServerList;
}

namespace varnolet::sync {

class ServerSyncList : public SyncList {
  public:
    // Connects to the list the postgresql:// name names and checks its Table1.
    explicit ServerSyncList(const std::string& name);
    ~ServerSyncList() override;
    ServerSyncList(const ServerSyncList&) = delete;
    ServerSyncList& operator=(const ServerSyncList&) = delete;

    [[nodiscard]] std::string name() const override;
    [[nodiscard]] std::vector<LocalContact> contacts() override;
    [[nodiscard]] std::vector<SyncEntry> entries() override;
    [[nodiscard]] std::optional<std::string> book() override;
    [[nodiscard]] std::optional<std::string> token() override;
    void apply(const ListChange& change) override;

  private:
    struct Counts {
        long long inserted = 0;
        long long updated = 0;
        long long deleted = 0;
    };
    [[nodiscard]] bool hasStateTables() const;
    [[nodiscard]] std::optional<std::string> bookColumn(const char* column);
    [[nodiscard]] std::optional<ContactRow> lockedRow(std::int64_t key) const;
    [[nodiscard]] std::optional<Counts> counts() const;
    void makeStateTables() const;
    void removeContact(const ListChange::Remove& remove) const;
    void updateContact(const ListChange::Update& update) const;
    [[nodiscard]] std::int64_t insertContact(const ContactRow& row) const;
    void writeEntry(const SyncEntry& entry) const;
    void applyInTransaction(const ListChange& change) const;
    [[noreturn]] void refuse(const std::string& what) const;

    std::unique_ptr<tools::ServerList> list_;
    std::unique_ptr<ServerTableCheck> table_;
    std::string schema_;   // Table1's schema, its name as it stands
    std::string entries_;  // the state tables, qualified and quoted
    std::string book_;
    std::string columns_;  // Table1's contact columns, quoted, in order
};

}  // namespace varnolet::sync
