// SPDX-License-Identifier: MIT
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>

#include "platform/files.h"
#include "tests/store/store_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace varnolet::testing {
namespace {

// Each case: a table of n rows named A, B, C..., a sequence of moves, where it ends up.
struct MoveCase {
    int rows;
    std::string moves;  // F first, L last, N next, P previous
    bool bof;
    bool eof;
    int position;
    std::string name;  // what the Name box shows
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.rows << " rows, moves " << c.moves; }

class MoveTest : public StoreTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, EndsWhereTheMovesLead) {
    const MoveCase& c = GetParam();
    std::vector<std::string> names;
    for (int i = 0; i < c.rows; ++i) names.emplace_back(1, static_cast<char>('A' + i));
    openNamed(names);
    for (char move : c.moves) {
        switch (move) {
            case 'F':
                rs().MoveFirst();
                break;
            case 'L':
                rs().MoveLast();
                break;
            case 'N':
                rs().MoveNext();
                break;
            case 'P':
                rs().MovePrevious();
                break;
            default:
                FAIL() << "unknown move " << move;
        }
    }
    EXPECT_EQ(rs().Bof(), c.bof);
    EXPECT_EQ(rs().Eof(), c.eof);
    EXPECT_EQ(rs().AbsolutePosition(), c.position);
    EXPECT_EQ(rs().RecordCount(), c.rows);
    EXPECT_EQ(control.text(0), c.name) << "text() before the boxes are filled";
    EXPECT_EQ(shownName(), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, MoveTest,
    ::testing::Values(
        MoveCase{0, "", true, true, -1, ""}, MoveCase{0, "NNPFL", true, true, -1, ""},
        MoveCase{1, "", false, false, 0, "A"}, MoveCase{1, "N", false, true, -1, ""},
        MoveCase{1, "NN", false, true, -1, ""}, MoveCase{1, "NP", false, false, 0, "A"},
        MoveCase{1, "P", true, false, -1, ""}, MoveCase{1, "PP", true, false, -1, ""},
        MoveCase{1, "PN", false, false, 0, "A"}, MoveCase{3, "N", false, false, 1, "B"},
        MoveCase{3, "L", false, false, 2, "C"}, MoveCase{3, "LN", false, true, -1, ""},
        MoveCase{3, "LNP", false, false, 2, "C"}, MoveCase{3, "LF", false, false, 0, "A"},
        MoveCase{3, "NNNNPP", false, false, 1, "B"}));

TEST_F(StoreTest, DeleteLeavesNoCurrentRowAndNextReachesTheFollowingRow) {
    openNamed({"A", "B", "C"});
    rs().MoveNext();
    rs().Delete();
    EXPECT_EQ(rs().AbsolutePosition(), -1);
    EXPECT_EQ(rs().RecordCount(), 2);
    EXPECT_EQ(shownName(), "");
    rs().MoveNext();
    EXPECT_EQ(shownName(), "C");
    EXPECT_EQ(rs().AbsolutePosition(), 1);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(StoreTest, DeleteOfTheLastRowThenNextReachesTheEnd) {
    openNamed({"A", "B"});
    rs().MoveLast();
    rs().Delete();
    rs().MoveNext();
    EXPECT_TRUE(rs().Eof());
    rs().MoveLast();
    EXPECT_EQ(shownName(), "A");
    rs().Delete();
    rs().MoveNext();
    EXPECT_TRUE(rs().Eof());
    EXPECT_TRUE(rs().Bof());
    EXPECT_NO_THROW(rs().MoveLast());
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(StoreTest, DeleteWithNoCurrentRowFails) {
    openNamed({});
    EXPECT_EQ(storeErrorOf([&] { rs().Delete(); }).description(), "No current record.");
}

TEST_F(StoreTest, AddNewThenUpdateInsertsTheTypedColumnsAtTheEnd) {
    openNamed({"A", "B"});
    rs().AddNew();
    EXPECT_EQ(rs().AbsolutePosition(), -1);
    control.present();
    EXPECT_EQ(boxes.texts, (std::array<std::string, 8>{}));
    boxes.type(0, "Zoë");
    boxes.type(5, "0700 123");
    rs().Update();
    EXPECT_EQ(rs().AbsolutePosition(), 2);
    EXPECT_EQ(rs().RecordCount(), 3);
    EXPECT_EQ(shownName(), "Zoë");
    const auto rows = dir.readAll();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[2][0], "Zoë");
    EXPECT_EQ(rows[2][5], "0700 123");
    EXPECT_EQ(rows[2][1], std::nullopt) << "an untouched box is not written";
}

TEST_F(StoreTest, UpdateWithNothingTypedDoesNothing) {
    openNamed({"A"});
    const std::string before = dir.bytes();
    EXPECT_NO_THROW(rs().Update());
    rs().AddNew();
    control.present();
    EXPECT_NO_THROW(rs().Update());
    rs().MoveFirst();
    control.present();
    boxes.type(0, "A");  // typed, but the same text as shown: nothing changed
    EXPECT_NO_THROW(rs().Update());
    rs().MoveLast();
    EXPECT_TRUE(dir.bytes() == before) << "the file changed";
}

// Text typed while no row is current is a new contact: Update, every move, AddNew and
// Refresh save it, and only CancelUpdate drops it. Each case: the rows, the moves that leave
// no row current (N next, P previous, D delete), the operation after typing "T",
// the names in the file and the name shown afterwards.
struct NoRowCase {
    const char* what;
    std::vector<std::string> rows;
    std::string toNoRow;
    char then;  // U update, F first, L last, N next, P previous, A add, R refresh, C cancel
    std::vector<std::string> names;
    std::string shown;
};

void PrintTo(const NoRowCase& c, std::ostream* out) { *out << c.what; }

class NoRowTest : public StoreTest, public ::testing::WithParamInterface<NoRowCase> {};

TEST_P(NoRowTest, TypedTextBeginsANewContact) {
    const NoRowCase& c = GetParam();
    openNamed(c.rows);
    for (char move : c.toNoRow) {
        if (move == 'D')
            rs().Delete();
        else if (move == 'N')
            rs().MoveNext();
        else
            rs().MovePrevious();
    }
    control.present();
    ASSERT_EQ(rs().AbsolutePosition(), -1);
    EXPECT_FALSE(rs().adding());
    boxes.type(0, "T");
    EXPECT_TRUE(rs().adding());
    switch (c.then) {
        case 'U':
            rs().Update();
            EXPECT_EQ(rs().AbsolutePosition(), rs().RecordCount() - 1) << "the new row is current";
            break;
        case 'F':
            rs().MoveFirst();
            break;
        case 'L':
            rs().MoveLast();
            break;
        case 'N':
            rs().MoveNext();
            break;
        case 'P':
            rs().MovePrevious();
            break;
        case 'A':
            rs().AddNew();
            EXPECT_TRUE(rs().adding());
            break;
        case 'R':
            control.Refresh();
            break;
        case 'C':
            rs().CancelUpdate();
            break;
        default:
            FAIL() << "unknown operation " << c.then;
    }
    control.present();
    EXPECT_EQ(dir.names(), c.names);
    EXPECT_EQ(shownName(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoRowTest,
    ::testing::Values(NoRowCase{"empty list, Update", {}, "", 'U', {"T"}, "T"},
                      NoRowCase{"empty list, Next", {}, "", 'N', {"T"}, "T"},
                      NoRowCase{"empty list, Previous", {}, "", 'P', {"T"}, ""},
                      NoRowCase{"empty list, Add", {}, "", 'A', {"T"}, ""},
                      NoRowCase{"empty list, Refresh", {}, "", 'R', {"T"}, "T"},
                      NoRowCase{"empty list, cancelled", {}, "", 'C', {}, ""},
                      NoRowCase{"past the end, Update", {"A"}, "N", 'U', {"A", "T"}, "T"},
                      NoRowCase{"past the end, Previous", {"A"}, "N", 'P', {"A", "T"}, "T"},
                      NoRowCase{"past the end, Next", {"A"}, "N", 'N', {"A", "T"}, ""},
                      NoRowCase{"past the end, First", {"A"}, "N", 'F', {"A", "T"}, "A"},
                      NoRowCase{
                          "before the start, Last", {"A", "B"}, "P", 'L', {"A", "B", "T"}, "T"},
                      NoRowCase{"past the end, cancelled", {"A"}, "N", 'C', {"A"}, ""},
                      NoRowCase{"only contact deleted, Update", {"A"}, "D", 'U', {"T"}, "T"},
                      NoRowCase{"only contact deleted, Last", {"A"}, "D", 'L', {"T"}, "T"},
                      NoRowCase{"after a deletion, Next", {"A", "B"}, "ND", 'N', {"A", "T"}, "T"}));

TEST_F(StoreTest, MovingAwaySavesTheEditedBoxesOnly) {
    openWith({{"A", "road", "1990", std::nullopt, std::nullopt, "1", "2", "n"}, contactNamed("B")});
    boxes.type(1, "new road");
    rs().MoveNext();
    EXPECT_EQ(shownName(), "B");
    const auto rows = dir.readAll();
    EXPECT_EQ(rows[0][1], "new road");
    EXPECT_EQ(rows[0][3], std::nullopt) << "a NULL that was shown as empty stays NULL";
}

TEST_F(StoreTest, AnUntypedNewRowIsDroppedAndATypedOneIsSavedWhenLeft) {
    openNamed({"A"});
    rs().AddNew();
    control.present();
    rs().MoveFirst();
    EXPECT_EQ(rs().RecordCount(), 1);
    rs().AddNew();
    control.present();
    boxes.type(0, "B");
    rs().MoveFirst();
    EXPECT_EQ(rs().RecordCount(), 2);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(StoreTest, CancelUpdateDropsANewRowAndShowsTheRowCurrentBeforeIt) {
    openNamed({"A", "B", "C"});
    rs().MoveNext();
    rs().AddNew();
    control.present();
    boxes.type(0, "Z");
    ASSERT_TRUE(rs().adding());
    rs().CancelUpdate();
    control.present();
    EXPECT_FALSE(rs().adding());
    EXPECT_EQ(shownName(), "B");
    EXPECT_EQ(rs().AbsolutePosition(), 1);
    rs().MoveNext();
    EXPECT_EQ(shownName(), "C") << "the cursor goes on from where it stood";
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(StoreTest, AFailedAutomaticSaveKeepsTheCursorAndTheTypedText) {
    VARNOLET_FILE_ONLY("another program's SQLite lock");
    openNamed({"A", "B"});
    boxes.type(0, "A2");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(platform::pathToString(dir.database()).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(storeErrorOf([&] { rs().MoveNext(); }).kind(), StoreErrorKind::Busy);
    EXPECT_EQ(rs().AbsolutePosition(), 0);
    EXPECT_EQ(control.text(0), "A2");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    rs().MoveNext();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A2", "B"}));
}

TEST_F(StoreTest, ValuesThatAreNotTextAreShownAsTextAndKeptWhenNotEdited) {
    VARNOLET_FILE_ONLY("SQLite's own types");
    dir.createContacts({},
                       "CREATE TABLE Table1 (Name, Address, Birthday, Email, JoiningDate, "
                       "Mobile, Phone_Number, Notes)");
    dir.exec(
        "INSERT INTO Table1 (Name, Birthday, Mobile, Notes) VALUES ('A', 19900101, 1.5, NULL)");
    reopen();
    EXPECT_EQ(boxes.texts[2], "19900101");
    EXPECT_EQ(boxes.texts[5], "1.5");
    boxes.type(0, "A2");
    rs().Update();
    dir.exec(
        "CREATE TABLE check_types AS SELECT typeof(Birthday) AS b, typeof(Mobile) AS m, "
        "typeof(Notes) AS n FROM Table1");
    sqlite3* db = nullptr;
    sqlite3_open(platform::pathToString(dir.database()).c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT b || m || n FROM check_types", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "integerrealnull");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(StoreTest, ExtraColumnsAreNeitherShownNorWritten) {
    VARNOLET_FILE_ONLY("read with SQLite");
    dir.createContacts({},
                       "CREATE TABLE Table1 (Name TEXT, Secret TEXT DEFAULT 'keep', Address, "
                       "Birthday, Email, JoiningDate, Mobile, Phone_Number, Notes)");
    dir.exec("INSERT INTO Table1 (Name, Secret) VALUES ('A', 'hidden')");
    reopen();
    boxes.type(0, "A2");
    rs().AddNew();
    control.present();
    boxes.type(0, "B");
    rs().Update();
    sqlite3* db = nullptr;
    sqlite3_open(platform::pathToString(dir.database()).c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(Name || '=' || Secret, ',') FROM Table1", -1, &stmt,
                       nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "A2=hidden,B=keep");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(StoreTest, AHundredThousandCharacterValueIsShownAndSavedWhole) {
    const std::string longText(100000, 'x');
    openWith({{"A", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt, longText}});
    EXPECT_EQ(boxes.texts[7], longText);
    boxes.type(1, longText + "y");
    rs().Update();
    EXPECT_EQ(dir.readAll()[0][1], longText + "y");
}

TEST_F(StoreTest, AMoveOnlyMarksTheBoxesAndPresentFillsThem) {
    openNamed({"A", "B"});
    const int shows = boxes.shows;
    rs().MoveNext();
    EXPECT_EQ(boxes.shows, shows);
    EXPECT_EQ(boxes.texts[0], "A");
    EXPECT_EQ(control.text(3), "B@example.org");
    control.present();
    EXPECT_EQ(boxes.texts[0], "B");
    EXPECT_EQ(boxes.texts[3], "B@example.org");
}

TEST_F(StoreTest, AScanWalksEveryRowInOrderWhileOtherRowsComeAndGo) {
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back(std::string("n").append(std::to_string(i)));
    openNamed(names);
    // Rows inserted by another program after the keyset was read are not in the set.
    dir.exec("INSERT INTO Table1 (Name) VALUES ('late')");
    control.Refresh();
    control.present();  // the event ends: other programs may write again
    dir.exec("INSERT INTO Table1 (Name) VALUES ('later')");
    std::vector<std::string> seen;
    for (auto& set = rs(); !set.Eof(); set.MoveNext()) seen.push_back(control.text(0));
    names.emplace_back("late");
    EXPECT_EQ(seen, names);
}

TEST_F(StoreTest, NothingStaysLockedBetweenEvents) {
    VARNOLET_FILE_ONLY("SQLite's file lock");
    openNamed({"A", "B", "C"});
    rs().MoveNext();
    (void)control.text(0);
    control.present();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(platform::pathToString(dir.database()).c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE Table1 SET Notes = 'x'; COMMIT", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
}

TEST_F(StoreTest, AnEditOverAnotherProgramsChangeIsRefused) {
    openNamed({"A", "B"});
    dir.exec("UPDATE Table1 SET Name = 'theirs' WHERE Name = 'A'");
    boxes.type(0, "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().Update(); }).kind(), StoreErrorKind::Conflict);
    EXPECT_EQ(control.text(0), "mine");
    EXPECT_EQ(dir.names()[0], "theirs");
    boxes.edited.fill(false);
    control.Refresh();
    EXPECT_EQ(shownName(), "theirs");
}

TEST_F(StoreTest, ChangesToOtherColumnsDoNotConflict) {
    openNamed({"A"});
    dir.exec("UPDATE Table1 SET Notes = 'theirs'");
    boxes.type(0, "mine");
    rs().Update();
    EXPECT_EQ(dir.readAll()[0][0], "mine");
    EXPECT_EQ(dir.readAll()[0][7], "theirs");
}

TEST_F(StoreTest, ARowDeletedByAnotherProgramIsReported) {
    openNamed({"A", "B", "C"});
    dir.exec("DELETE FROM Table1 WHERE Name IN ('A', 'B')");
    boxes.type(0, "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().Update(); }).kind(), StoreErrorKind::Vanished);
    boxes.edited.fill(false);
    EXPECT_EQ(storeErrorOf([&] { rs().Delete(); }).kind(), StoreErrorKind::Vanished);
    EXPECT_EQ(rs().RecordCount(), 2);
    rs().MoveNext();
    EXPECT_EQ(storeErrorOf([&] { control.present(); }).kind(), StoreErrorKind::Vanished);
    EXPECT_EQ(boxes.texts[0], "");
    rs().MoveNext();
    EXPECT_EQ(shownName(), "C");
}

TEST_F(StoreTest, RefreshReportsARemovedFileAndOpensAReplacedOne) {
    VARNOLET_FILE_ONLY("a removed file");
    openNamed({"A"});
    if (!removeOpenFile()) return;
    EXPECT_NE(storeErrorOf([&] { control.Refresh(); }).description().find("does not exist"),
              std::string::npos);
    EXPECT_EQ(storeErrorOf([&] { (void)control.Recordset(); }).kind(), StoreErrorKind::NotOpen);
    dir.createContacts({contactNamed("new")});
    control.Refresh();
    EXPECT_EQ(shownName(), "new");
}

TEST_F(StoreTest, AnEditIsNotSavedIntoARemovedFile) {
    VARNOLET_FILE_ONLY("a removed file");
    openNamed({"A"});
    if (!removeOpenFile()) return;
    boxes.type(0, "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().Update(); }).kind(), StoreErrorKind::Vanished);
    EXPECT_EQ(control.text(0), "mine");
}

TEST_F(StoreTest, AReadOnlyFileRefusesTheSave) {
    dir.createContacts({contactNamed("A")});
    control.ReadOnly = true;
    reopen();
    boxes.type(0, "mine");
    EXPECT_EQ(storeErrorOf([&] { rs().Update(); }).kind(), StoreErrorKind::ReadOnly);
    EXPECT_EQ(control.text(0), "mine");
    EXPECT_EQ(dir.names()[0], "A");
    control.Refresh();  // the refused save is not tried for ever
    EXPECT_EQ(shownName(), "A");
}

#ifdef _WIN32
// Windows' read-only attribute binds every user, administrators too: the save is refused as
// for a file opened read-only, and the typed text stays.
TEST_F(StoreTest, AFileWithTheReadOnlyAttributeRefusesTheSave) {
    dir.createContacts({contactNamed("A")});
    ASSERT_TRUE(SetFileAttributesW(dir.database().c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine keeps the attribute in the Unix permissions, which bind no one running as root.
    const HANDLE probe = CreateFileW(dir.database().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        SetFileAttributesW(dir.database().c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "the read-only attribute does not stop writes here (Wine run as root)";
    }
    reopen();
    boxes.type(0, "mine");
    const StoreError error = storeErrorOf([&] { rs().Update(); });
    EXPECT_EQ(error.kind(), StoreErrorKind::ReadOnly) << error.description();
    EXPECT_EQ(control.text(0), "mine");
    EXPECT_EQ(dir.names()[0], "A");
    SetFileAttributesW(dir.database().c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
}
#endif

}  // namespace
}  // namespace varnolet::testing
