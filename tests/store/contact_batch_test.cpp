// SPDX-License-Identifier: MIT
// Many contacts added in one transaction, as the imports add them: nothing is kept before the
// batch is committed, the batch's own reads see what it added, and nobody else writes
// meanwhile.
#include <gtest/gtest.h>

#include <chrono>

#include "store/database.h"
#include "tests/support/temp_database.h"

namespace varnolet::testing {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Database> openList(const TempProgramDir& dir) {
    DatabaseSettings settings;
    settings.busyTimeout = 100ms;
    return Database::open(dir.database().string(), settings);
}

Edits named(const std::string& name) {
    Edits values;
    values[0] = name;
    values[7] = "";  // the empty text, not NULL
    return values;
}

TEST(ContactBatchTest, KeepsItsContactsOnlyWhenCommitted) {
    VARNOLET_FILE_ONLY("batches are the file's; varnolet-db fills a server list its own way");
    TempProgramDir dir;
    dir.createContacts({contactNamed("Anna")});
    const std::string before = dir.bytes();
    const auto database = openList(dir);
    {
        const auto batch = database->beginBatch();
        const std::int64_t key = batch->add(named("Bob"));
        const auto stored = database->fetchRow(key);
        ASSERT_TRUE(stored);
        EXPECT_EQ((*stored)[0].text, "Bob");
        EXPECT_EQ(database->loadKeys().size(), 2U);
    }
    EXPECT_TRUE(dir.bytes() == before) << "a dropped batch left something";

    const auto batch = database->beginBatch();
    const std::int64_t bob = batch->add(named("Bob"));
    (void)batch->add(named("Cy"));
    batch->commit();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Anna", "Bob", "Cy"}));
    // Every column as given: NULL stays NULL, the empty text stays text.
    const auto stored = database->fetchRow(bob);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[1].type, Value::Type::Null);
    EXPECT_EQ((*stored)[7].type, Value::Type::Text);
}

TEST(ContactBatchTest, NobodyElseWritesWhileABatchLives) {
    VARNOLET_FILE_ONLY("batches are the file's; varnolet-db fills a server list its own way");
    TempProgramDir dir;
    dir.createContacts({contactNamed("Anna")});
    const auto importing = openList(dir);
    const auto window = openList(dir);
    {
        const auto batch = importing->beginBatch();
        try {
            (void)window->insert(named("Eve"));
            ADD_FAILURE() << "another writer got in";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreErrorKind::Busy) << error.description();
        }
        (void)batch->add(named("Bob"));
        batch->commit();
    }
    (void)window->insert(named("Eve"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Anna", "Bob", "Eve"}));
}

}  // namespace
}  // namespace varnolet::testing
