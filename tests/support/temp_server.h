// SPDX-License-Identifier: MIT
#pragma once
// A contact list of the test's own on the test server (scripts/test-postgresql.sh, whose
// state folder CTest's fixture fills, or VARNOLET_TEST_POSTGRESQL names): a schema of its own,
// first on the search path of every connection made by its name. Written and read with bare libpq,
// so tests check the server, not the store.
#include <string>
#include <vector>

#include "tests/support/temp_database.h"

struct pg_conn;

namespace varnolet::testing {

// The test server as the test script started it.
struct TestServer {
    std::string socketFolder;
    std::string port;
    std::string caFile;  // the authority of its TLS certificate
};
// Whether CTest gave the test a server; the test fails with a clear message when asked for
// one it was not given.
[[nodiscard]] bool haveTestServer();
[[nodiscard]] TestServer testServer();

// One connection of bare libpq, for a test's other session (locks, a second user).
class ServerSession {
  public:
    explicit ServerSession(const std::string& uri);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;
    // Runs SQL (several statements may be given); throws with the server's message.
    void exec(const std::string& sql) const;
    // Adds one contact to Table1 (as unquoted SQL names it).
    void insert(const ContactRow& row) const;
    // The first column of every row of a query, NULL as "<null>".
    [[nodiscard]] std::vector<std::string> column(const std::string& sql) const;

  private:
    pg_conn* conn_ = nullptr;
};

// Every row of `table`'s eight columns in key order, the columns named as `create` makes them
// ("Name") when `quotedNames`, else as unquoted SQL folds them.
[[nodiscard]] std::vector<ContactRow> readContactRows(const ServerSession& session,
                                                      const std::string& table, bool quotedNames);

class TempServerList {
  public:
    TempServerList();
    ~TempServerList();
    TempServerList(const TempServerList&) = delete;
    TempServerList& operator=(const TempServerList&) = delete;

    [[nodiscard]] const std::string& schema() const { return schema_; }
    // The URI that opens this list over the socket as the superuser, with `more` appended to
    // its parameters (e.g. "connect_timeout=2").
    [[nodiscard]] std::string uri(const std::string& more = "") const;
    // The same as `user` (a role made with makeRole) over the socket.
    [[nodiscard]] std::string uriAs(const std::string& user, const std::string& more = "") const;

    // Makes Table1 (kServerContactTableSql, or `schemaSql`) with these rows.
    void createContacts(const std::vector<ContactRow>& rows,
                        const std::string& schemaSql = kServerContactTableSql) const;
    void exec(const std::string& sql) const;
    // Every row of Table1's eight columns in key order.
    [[nodiscard]] std::vector<ContactRow> readAll() const;
    // A role that may log in and use the schema; `canWrite` gives it INSERT, UPDATE, DELETE
    // on Table1 besides SELECT.
    void makeRole(const std::string& name, bool canWrite) const;

  private:
    std::string schema_;
    ServerSession session_;
    mutable std::vector<std::string> roles_;
};

}  // namespace varnolet::testing
