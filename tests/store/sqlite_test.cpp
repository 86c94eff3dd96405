// SPDX-License-Identifier: MIT
// The SQLite layer: the transaction guard, the error with SQLite's code, the statement
// timeout, the watch over changed rows, and owners that stay where they were made.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <type_traits>
#include <vector>

#include "store/database.h"
#include "store/sqlite/sqlite.h"
#include "tests/support/temp_database.h"

namespace varnolet::testing {
namespace {

static_assert(!std::is_copy_constructible_v<sqlite::Connection> &&
              !std::is_move_constructible_v<sqlite::Connection> &&
              !std::is_copy_assignable_v<sqlite::Connection> &&
              !std::is_move_assignable_v<sqlite::Connection>);
static_assert(!std::is_copy_constructible_v<Database> && !std::is_move_constructible_v<Database> &&
              !std::is_copy_assignable_v<Database> && !std::is_move_assignable_v<Database>);
static_assert(!std::is_move_constructible_v<sqlite::Transaction>);

class SqliteLayerTest : public ::testing::Test {
  protected:
    TempProgramDir dir;
    void SetUp() override { dir.createContacts({contactNamed("Ann")}); }
    std::size_t rows() const { return dir.readAll().size(); }
};

void insertOne(const sqlite::Connection& connection) {
    connection.exec("INSERT INTO Table1 (Name) VALUES ('Bob')", "add a contact");
}

TEST_F(SqliteLayerTest, ATransactionLeftWithoutCommitIsRolledBack) {
    VARNOLET_FILE_ONLY("the SQLite layer");
    const sqlite::Connection connection(dir.database().string(), sqlite::OpenMode::ReadWrite);
    {
        sqlite::Transaction transaction(connection, sqlite::Transaction::Kind::Immediate, "write");
        insertOne(connection);
        EXPECT_TRUE(connection.inTransaction());
    }
    EXPECT_FALSE(connection.inTransaction());
    EXPECT_EQ(rows(), 1U);
}

TEST_F(SqliteLayerTest, ATransactionLeftByAnExceptionIsRolledBack) {
    VARNOLET_FILE_ONLY("the SQLite layer");
    const sqlite::Connection connection(dir.database().string(), sqlite::OpenMode::ReadWrite);
    EXPECT_THROW(
        {
            sqlite::Transaction transaction(connection, sqlite::Transaction::Kind::Deferred,
                                            "write");
            insertOne(connection);
            connection.exec("INSERT INTO NoSuchTable VALUES (1)", "add to a missing table");
            transaction.commit("finish");
        },
        sqlite::Error);
    EXPECT_FALSE(connection.inTransaction());
    EXPECT_EQ(rows(), 1U);
}

TEST_F(SqliteLayerTest, ACommittedTransactionStays) {
    VARNOLET_FILE_ONLY("the SQLite layer");
    const sqlite::Connection connection(dir.database().string(), sqlite::OpenMode::ReadWrite);
    {
        sqlite::Transaction transaction(connection, sqlite::Transaction::Kind::Immediate, "write");
        insertOne(connection);
        transaction.commit("finish");
    }
    EXPECT_EQ(rows(), 2U);
}

TEST_F(SqliteLayerTest, ErrorsCarrySqlitesCodeMessageAndAction) {
    VARNOLET_FILE_ONLY("the SQLite layer");
    const sqlite::Connection connection(dir.database().string(), sqlite::OpenMode::ReadWrite);
    const sqlite::Connection reader(dir.database().string(), sqlite::OpenMode::ReadOnly);
    const sqlite::Connection other(dir.database().string(), sqlite::OpenMode::ReadWrite);
    sqlite::Transaction holding(other, sqlite::Transaction::Kind::Immediate, "hold the file");
    const struct {
        std::function<void()> call;
        int primaryCode;
        sqlite::ErrorKind kind;
        const char* message;
        const char* action;
    } cases[] = {
        {[&] { sqlite::Statement bad(connection, "SELECT Surname FROM Table1", "read"); }, 1,
         sqlite::ErrorKind::Other, "no such column: Surname", "read"},
        {[&] { insertOne(reader); }, 8, sqlite::ErrorKind::ReadOnly, "readonly", "add a contact"},
        {[&] { sqlite::Transaction t(connection, sqlite::Transaction::Kind::Immediate, "begin"); },
         5, sqlite::ErrorKind::Busy, "locked", "begin"},
        {[&] { const sqlite::Connection none("/nonexistent/x.mdb", sqlite::OpenMode::ReadOnly); },
         14, sqlite::ErrorKind::CannotOpen, "unable to open", "open"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const sqlite::Error& error) {
            EXPECT_EQ(error.code() & 0xFF, c.primaryCode) << error.what();
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_NE(error.message().find(c.message), std::string::npos) << error.message();
            EXPECT_EQ(error.action(), c.action);
        }
    }
}

// A statement of a few million steps: long enough to outlast a short bound, short enough
// to finish without one.
constexpr const char* kLongCount =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
    "SELECT count(*) FROM n";

TEST_F(SqliteLayerTest, AStatementTimeoutStopsALongStepAndTheConnectionServesOn) {
    VARNOLET_FILE_ONLY("the SQLite layer");
    sqlite::Connection connection(dir.database().string(), sqlite::OpenMode::ReadWrite);
    EXPECT_NO_THROW(connection.exec(kLongCount, "count")) << "no bound as opened";
    connection.setStatementTimeout(std::chrono::milliseconds(20));
    for (const bool inStatement : {false, true}) {
        SCOPED_TRACE(inStatement ? "Statement::step" : "Connection::exec");
        try {
            if (inStatement) {
                sqlite::Statement count(connection, kLongCount, "prepare");
                (void)count.step("count");
            } else {
                connection.exec(kLongCount, "count");
            }
            ADD_FAILURE() << "the step was not stopped";
        } catch (const sqlite::Error& error) {
            EXPECT_EQ(error.kind(), sqlite::ErrorKind::TimedOut) << error.what();
            EXPECT_EQ(error.action(), "count");
        }
        // Each step has a bound of its own: short ones after it pass.
        for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(insertOne(connection));
    }
    EXPECT_EQ(rows(), 7U);
}

TEST_F(SqliteLayerTest, AChangeWatchSeesEveryRowOfItsTableThatAStatementTouches) {
    VARNOLET_FILE_ONLY("the SQLite layer");
    dir.exec(
        "CREATE UNIQUE INDEX names ON Table1 (Name);"
        "CREATE TABLE Log (what TEXT);"
        "CREATE TRIGGER logged AFTER UPDATE ON Table1 BEGIN INSERT INTO Log VALUES ('u'); "
        "UPDATE Table1 SET Notes = 'n' WHERE Name = 'Ann' AND coalesce(Notes, '') <> 'n'; END;");
    const sqlite::Connection connection(dir.database().string(), sqlite::OpenMode::ReadWrite);
    connection.exec("INSERT INTO Table1 (Name) VALUES ('Bob')", "add");
    using Kind = sqlite::RowChange::Kind;
    struct Seen {
        Kind kind;
        std::int64_t oldRowid;
        std::int64_t newRowid;
        bool operator==(const Seen&) const = default;
    };
    const struct {
        const char* sql;
        std::vector<Seen> expected;
    } cases[] = {
        {"INSERT INTO Table1 (Name) VALUES ('Cy')", {{Kind::Insert, 0, 3}}},
        // REPLACE removes the row in the way before it writes; the trigger's own update of
        // the other row is seen too, the log table's insert is not.
        {"UPDATE OR REPLACE Table1 SET Name = 'Ann' WHERE rowid = 3",
         {{Kind::Delete, 1, 0}, {Kind::Update, 3, 3}, {Kind::Update, 3, 3}}},
        {"DELETE FROM Table1 WHERE rowid > 10", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::vector<Seen> seen;
        {
            const sqlite::ChangeWatch watch(connection, "Table1");
            connection.exec(c.sql, "change");
            EXPECT_TRUE(watch.complete());
            for (const auto& change : watch.changes())
                seen.push_back({change.kind, change.kind == Kind::Insert ? 0 : change.oldRowid,
                                change.kind == Kind::Delete ? 0 : change.newRowid});
        }
        EXPECT_TRUE(seen == c.expected) << seen.size() << " changes";
    }
}

}  // namespace
}  // namespace varnolet::testing
