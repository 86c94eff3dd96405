// SPDX-License-Identifier: MIT
#pragma once
// Contact lists on a PostgreSQL server as varnolet-db makes, fills and reads them: the
// server's counterpart of contact_file/. Every write is one transaction that is kept only
// when the table did exactly what was asked (the contacts added as typed, nothing else
// touched), as the window's saves are checked; messages name the list as user@host/database,
// never with its password.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contact/contact_row.h"
#include "contact_file/contact_file.h"

namespace varnolet {
struct ServerTableCheck;
namespace pg {
class Connection;
}
}  // namespace varnolet

namespace varnolet::tools {

// The list as messages name it, read from the name alone (without connecting).
[[nodiscard]] std::string serverListLabel(const std::string& name);

// One connection to the list `name` names, checked and worded for the command line.
class ServerList {
  public:
    ServerList(const std::string& name, bool readOnly);
    ~ServerList();
    ServerList(const ServerList&) = delete;
    ServerList& operator=(const ServerList&) = delete;

    [[nodiscard]] const std::string& label() const { return label_; }
    [[nodiscard]] const pg::Connection& connection() const { return *connection_; }
    // The server's refusal `failure` (a pg::Error) worded for the command line, naming the
    // list; `writing` adds that nothing was written.
    [[nodiscard]] ToolError worded(const std::exception& failure, bool writing) const;
    // Checks Table1 as the window does; throws what is wrong with it.
    [[nodiscard]] std::unique_ptr<ServerTableCheck> checkTable() const;

  private:
    std::string label_;
    std::unique_ptr<pg::Connection> connection_;
};

// Adds contacts to Table1 on a server in one transaction, which commit() ends. A new table
// ("Table1" with its eight text columns and an identity key) is made in the same
// transaction, refused when the list has one; an existing table is checked as the window
// checks it and locked against other writers until the end. A contact equal in every
// column to one that was there before is skipped, as in a file.
class ServerContactTarget : public ContactTarget {
  public:
    enum class Mode {
        NewTable,       // refused when the list has a Table1
        Existing,       // refused when it has none
        NewOrExisting,  // made when missing
    };
    ServerContactTarget(const std::string& name, Mode mode);
    ~ServerContactTarget() override;
    ServerContactTarget(const ServerContactTarget&) = delete;
    ServerContactTarget& operator=(const ServerContactTarget&) = delete;

    // Contacts go to the server in batches, where their duplicates are found too: add()
    // always returns true, and added() and duplicates() are right after commit().
    bool add(const ContactRow& row) override;
    void commit() override;
    [[nodiscard]] long long existing() const override {
        return static_cast<long long>(existing_.size());
    }
    [[nodiscard]] const std::string& label() const { return list_.label(); }

  private:
    // A contact waiting for the next INSERT: its place in the source and the keys of the
    // contacts that were there before with the same hash, which may equal it.
    struct Pending {
        ContactRow row;
        long long number = 0;
        std::vector<std::int64_t> candidates;
    };
    // Sets the duplicates aside, with one look at the rows they may equal, and adds the rest.
    void flush();
    // Adds the rows (their values are moved out) and reads back what the table stored.
    void insertRows(const std::vector<Pending*>& rows);
    // The INSERT of `rows` contacts, kept for the next batch of as many.
    [[nodiscard]] const std::string& insertSql(std::size_t rows);
    void checkCounts();

    ServerList list_;
    std::unique_ptr<ServerTableCheck> table_;
    std::string insertColumns_;
    std::vector<Pending> pending_;
    std::string fullBatchSql_;
    std::string otherSql_;
    std::size_t otherRows_ = 0;
    long long seen_ = 0;
    // The hash of every row that was there before, with its key, sorted by hash.
    std::vector<std::pair<std::uint64_t, std::int64_t>> existing_;
};

// Reads Table1 on a server in the order of its key, as the window shows it, in one
// snapshot, a page at a time.
class ServerContactReader : public ContactSource {
  public:
    explicit ServerContactReader(const std::string& name);
    ~ServerContactReader() override;
    ServerContactReader(const ServerContactReader&) = delete;
    ServerContactReader& operator=(const ServerContactReader&) = delete;

    void forEach(const std::function<void(const ContactRow&)>& visit) override;
    [[nodiscard]] const std::string& label() const { return list_.label(); }

  private:
    ServerList list_;
    std::unique_ptr<ServerTableCheck> table_;
};

}  // namespace varnolet::tools
