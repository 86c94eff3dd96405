// SPDX-License-Identifier: MIT
#pragma once
// The contact table on a PostgreSQL server, named by a postgresql:// URI.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/database.h"
#include "store/postgresql/libpq.h"
#include "store/postgresql/server_table.h"
#include "store/store_error.h"

namespace varnolet {

// How a server list is named in messages: user@host/database, with :port when it is not
// the usual one, the host being the socket's folder over a Unix socket. Never a password.
[[nodiscard]] std::string serverShownName(const pg::Where& where);
// The same for a name that has not been connected to yet, read from the name itself and the
// PG* variables.
[[nodiscard]] std::string serverShownName(const std::string& name);

// The libpq keywords a list on a server is connected with: the name, and before it the
// connect timeout and the bound for unanswered sends that it does not give itself.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> serverConnectParameters(
    const std::string& name);

class ServerDatabase final : public Database {
  public:
    // Connects and checks Table1. Throws StoreError with a description that names the
    // server (never the password).
    ServerDatabase(const std::string& name, const DatabaseSettings& settings);
    ~ServerDatabase() override;

    [[nodiscard]] const std::string& path() const override { return name_; }
    [[nodiscard]] std::string shownName() const override { return shown_; }

    [[nodiscard]] std::vector<std::int64_t> loadKeys(std::size_t expected) override;
    [[nodiscard]] std::optional<Value> fetchColumn(int column, std::int64_t key,
                                                   bool continueScan) override;
    [[nodiscard]] std::optional<Row> fetchRow(std::int64_t key) override;
    [[nodiscard]] std::int64_t insert(const Edits& edits) override;
    void update(std::int64_t key, const Edits& edits, const Row& shown) override;
    bool remove(std::int64_t key) override;
    // Ends the read transaction and with it the open scans.
    void release() override;
    // A server list stays itself; a lost connection is made again by the next use.
    [[nodiscard]] bool sameFile() const override { return true; }

  private:
    // One column read forward through a cursor, a page at a time.
    struct Scan {
        bool open = false;
        pg::Result page;
        int row = 0;         // the row of the page the scan stands on
        int pageSize = 0;    // of the next FETCH
        bool ended = false;  // the cursor has no rows after this page
    };
    // What the statements of a write transaction did to Table1, by the server's count.
    struct Counts {
        std::int64_t inserted = 0;
        std::int64_t updated = 0;
        std::int64_t deleted = 0;
    };

    void setUpSession();
    void checkTable();
    // Connects again when the connection was lost; throws when that fails.
    void ensureConnected();
    void beginRead();
    template <typename Body>
    auto inUserWords(Body&& body);
    template <typename Body>
    auto write(Body&& body);
    [[nodiscard]] StoreError worded(const pg::Error& error) const;
    [[nodiscard]] Counts counts() const;
    // Throws when the write changed other contacts than `key`; `expected` is what the
    // write itself was to do.
    void checkOnlyThisRow(std::int64_t key, const Counts& expected, std::string_view doing,
                          bool deleting) const;
    [[nodiscard]] Row rowOf(const pg::Result& result, int row, int firstColumn) const;
    [[nodiscard]] bool stepScan(Scan& scan, int column);

    std::string name_;
    DatabaseSettings settings_;
    std::unique_ptr<pg::Connection> connection_;
    std::string shown_;
    ServerTableCheck table_;
    bool counting_ = true;  // the server counts each transaction's rows (track_counts)
    bool reading_ = false;  // a read transaction is open, until release()
    Counts before_;         // the server's counts when the write began
    std::string allColumns_;
    std::array<Scan, kFieldCount> scans_;
};

}  // namespace varnolet
