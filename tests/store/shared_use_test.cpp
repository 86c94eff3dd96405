// SPDX-License-Identifier: MIT
// Another program on the same file: its write locks, and saves refused because it changed or
// deleted a contact first.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "tests/store/store_fixture.h"
#include "tests/support/process.h"

namespace varnolet::testing {
namespace {

// A second connection to the file, as another program would hold it.
class OtherProgram {
  public:
    explicit OtherProgram(const std::filesystem::path& file) {
        if (sqlite3_open_v2(platform::pathToString(file).c_str(), &db_, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << file;
        // As any program sharing a file should: without it, a COMMIT that meets the store's
        // lock for a moment (retrying its own write) would fail at once.
        sqlite3_busy_timeout(db_, kBusyMilliseconds);
    }
    ~OtherProgram() { sqlite3_close(db_); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (error ? error : "?");
        sqlite3_free(error);
    }

    // Whether the write lock was to be had at once; it is given back.
    bool tryToLock() {
        sqlite3_busy_timeout(db_, 0);
        const bool got =
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (got) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(db_, kBusyMilliseconds);
        return got;
    }

  private:
    static constexpr int kBusyMilliseconds = 10000;
    sqlite3* db_ = nullptr;
};

class BusyFileTest : public StoreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BusyFileTest, ASaveWaitsThenSaysTheFileIsBusyAndKeepsTheTypedText) {
    VARNOLET_FILE_ONLY("SQLite's file lock");
    openNamed({"A", "B"});
    OtherProgram other(dir.database());
    other.exec(GetParam());
    const std::string before = dir.bytes();
    boxes.type(0, "mine");
    const StoreError error = storeErrorOf([&] { rs().Update(); });
    EXPECT_EQ(error.kind(), StoreErrorKind::Busy);
    EXPECT_NE(error.description().find("is busy"), std::string::npos) << error.description();
    EXPECT_NE(error.description().find(dir.database().string()), std::string::npos);
    EXPECT_EQ(control.text(0), "mine");
    control.present();
    EXPECT_EQ(boxes.texts[0], "mine") << "the typed text stays in the box";
    EXPECT_TRUE(dir.bytes() == before) << "nothing was written";

    other.exec("ROLLBACK");
    rs().Update();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"mine", "B"}));
}

INSTANTIATE_TEST_SUITE_P(Locks, BusyFileTest,
                         ::testing::Values("BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Immediate" : "Exclusive");
                         });

TEST_F(StoreTest, ASaveWaitsForAWriterThatFinishesWithinTheBusyTimeout) {
    VARNOLET_FILE_ONLY("SQLite's file lock");
    dir.createContacts({contactNamed("A")});
    control.DatabaseName = dir.database().string();
    control.busyTimeout = std::chrono::seconds(20);
    control.bind(&boxes);
    control.open();
    control.present();
    OtherProgram other(dir.database());
    other.exec("BEGIN IMMEDIATE; UPDATE Table1 SET Notes = 'theirs'");
    std::jthread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.exec("COMMIT");
    });
    boxes.type(0, "mine");
    EXPECT_NO_THROW(rs().Update());
    finisher.join();
    EXPECT_EQ(dir.readAll()[0][0], "mine");
    EXPECT_EQ(dir.readAll()[0][7], "theirs");
}

// Two running programs on one file, each in a process of its own, through the system's file
// locks: while varnolet-db appends (holding the write lock as it waits for more input), a
// save waits, then says the file is busy and keeps the typed text; once the append ends, the
// save goes through beside the appended contact.
TEST_F(StoreTest, ASaveWaitsForAnotherRunningProgramsAppendAndThenGoesThrough) {
    VARNOLET_FILE_ONLY("varnolet-db appending to the file");
    openNamed({"A"});
    TempProgramDir streams;
    InputPipe input(streams.path());
    ChildProcess tool(VARNOLET_DB,
                      {"import-csv", "--append", "-", platform::pathToString(dir.database())},
                      dir.path(), {input.path(), streams.path() / "out", streams.path() / "err"});
    OtherProgram probe(dir.database());
    bool locked = false;
    for (int i = 0; i < 400 && !locked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        locked = !probe.tryToLock();
    }
    ASSERT_TRUE(locked) << "varnolet-db did not take the write lock";

    boxes.type(0, "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().Update(); }).kind(), StoreErrorKind::Busy);
    EXPECT_EQ(control.text(0), "mine");

    input.write(
        "Name,Address,Birthday,Email,JoiningDate,Mobile,Phone_Number,Notes\r\n"
        "Bea,,,,,,,\r\n");
    input.close();
    EXPECT_EQ(tool.wait(), 0);
    rs().Update();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"mine", "Bea"}));
}

TEST_F(StoreTest, AMoveWhileTheFileCannotBeReadShowsNoTextOfAnotherRow) {
    VARNOLET_FILE_ONLY("SQLite's file lock");
    openNamed({"A", "B"});
    OtherProgram other(dir.database());
    other.exec("BEGIN EXCLUSIVE");
    rs().MoveNext();
    EXPECT_EQ(storeErrorOf([&] { control.present(); }).kind(), StoreErrorKind::Busy);
    EXPECT_EQ(boxes.texts[0], "") << "the boxes must not go on showing row A";
    other.exec("ROLLBACK");
    EXPECT_NO_THROW(control.present()) << "not read again at every event";
    EXPECT_EQ(boxes.texts[0], "");
    rs().MovePrevious();
    rs().MoveNext();
    EXPECT_EQ(shownName(), "B");
}

TEST_F(StoreTest, TypingIntoTheBoxesOfAnUnreadableRowIsRefusedNotSaved) {
    VARNOLET_FILE_ONLY("SQLite's file lock");
    openNamed({"A", "B"});
    OtherProgram other(dir.database());
    other.exec("BEGIN EXCLUSIVE");
    rs().MoveNext();
    EXPECT_EQ(storeErrorOf([&] { control.present(); }).kind(), StoreErrorKind::Busy);
    other.exec("ROLLBACK");
    boxes.type(0, "typed");
    const StoreError refused = storeErrorOf([&] { rs().Update(); });
    EXPECT_NE(refused.description().find("could not be read"), std::string::npos);
    EXPECT_EQ(control.text(0), "typed");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A", "B"}));
    control.Refresh();
    EXPECT_EQ(shownName(), "A");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A", "B"}));
}

// A save refused because another program got there first; Refresh then shows the file as
// it is, without trying the refused save again.
struct RefusalCase {
    const char* label;
    const char* otherProgram;  // SQL run by the other program after the row was shown
    StoreErrorKind kind;
    std::vector<std::string> after;  // the names in the file afterwards
};

class RefusedSaveTest : public StoreTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedSaveTest, KeepsTheTypedTextAndRefreshShowsTheFileAsItIs) {
    VARNOLET_FILE_ONLY("SQLite's file lock");
    const RefusalCase& c = GetParam();
    openNamed({"A", "B"});
    dir.exec(c.otherProgram);
    boxes.type(0, "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().Update(); }).kind(), c.kind);
    control.present();
    EXPECT_EQ(boxes.texts[0], "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().MoveNext(); }).kind(), c.kind) << "a move tries again";
    EXPECT_EQ(rs().AbsolutePosition(), 0);

    // No transaction is left open by the refused save.
    OtherProgram other(dir.database());
    other.exec("BEGIN EXCLUSIVE; ROLLBACK");

    control.Refresh();
    EXPECT_EQ(shownName(), c.after[0]);
    EXPECT_EQ(dir.names(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedSaveTest,
    ::testing::Values(RefusalCase{"Changed",
                                  "UPDATE Table1 SET Name = 'theirs' WHERE Name = 'A'",
                                  StoreErrorKind::Conflict,
                                  {"theirs", "B"}},
                      RefusalCase{"Deleted",
                                  "DELETE FROM Table1 WHERE Name = 'A'",
                                  StoreErrorKind::Vanished,
                                  {"B"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StoreTest, TextTypedAfterARefusedSaveIsNotDroppedByRefresh) {
    openNamed({"A"});
    dir.exec("UPDATE Table1 SET Name = 'theirs'");
    boxes.type(0, "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().Update(); }).kind(), StoreErrorKind::Conflict);
    boxes.type(7, "more");
    EXPECT_EQ(storeErrorOf([&] { control.Refresh(); }).kind(), StoreErrorKind::Conflict);
    EXPECT_EQ(control.text(7), "more");
    control.Refresh();
    EXPECT_EQ(shownName(), "theirs");
}

TEST_F(StoreTest, AnEditRefusedByAReplacedFileIsDroppedByTheRefreshThatOpensTheNewFile) {
    VARNOLET_FILE_ONLY("a replaced file");
    openNamed({"A"});
    if (!removeOpenFile()) return;
    dir.createContacts({contactNamed("new")});
    boxes.type(0, "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().Update(); }).kind(), StoreErrorKind::Vanished);
    control.Refresh();
    EXPECT_EQ(shownName(), "new");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"new"}));
}

}  // namespace
}  // namespace varnolet::testing
