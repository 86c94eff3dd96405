// SPDX-License-Identifier: MIT
// The SQLite layer: the transaction guard, the error with SQLite's code, and owners that
// stay where they were made.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "store/database.h"
#include "store/sqlite.h"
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
    const sqlite::Connection connection(dir.database().string(), sqlite::OpenMode::ReadWrite);
    {
        sqlite::Transaction transaction(connection, sqlite::Transaction::Kind::Immediate, "write");
        insertOne(connection);
        transaction.commit("finish");
    }
    EXPECT_EQ(rows(), 2U);
}

TEST_F(SqliteLayerTest, ErrorsCarrySqlitesCodeMessageAndAction) {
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

}  // namespace
}  // namespace varnolet::testing
