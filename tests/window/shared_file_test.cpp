// SPDX-License-Identifier: MIT
// Another program on the same file, seen through the real window: each situation gives one
// clear message box and keeps what the user typed.
#include <sqlite3.h>

#include "platform/files.h"
#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

class SharedFileWindowTest : public WindowTest {
  protected:
    void typeIntoName(const QString& text) {
        clickOn(form->txtFieldWidgets[0]);
        static_cast<QLineEdit*>(form->txtFieldWidgets[0])->selectAll();
        typeText(text);
    }
    void expectOneBoxSaying(const char* words) {
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(words)))
            << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].style, toolkit::kOkOnly);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Varnolet"));
    }
};

TEST_F(SharedFileWindowTest, UpdateOverAnotherProgramsChangeSaysSoAndKeepsTheText) {
    startWith({contactNamed("A"), contactNamed("B")});
    dir.exec("UPDATE Table1 SET Name = 'theirs' WHERE Name = 'A'");
    typeIntoName("mine");
    clickOn(form->cmdUpdate);
    expectOneBoxSaying("changed by another program");
    EXPECT_EQ(fieldText(0), QStringLiteral("mine"));
    EXPECT_EQ(dir.names()[0], "theirs");
    boxes.clear();
    clickOn(form->cmdRefresh);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), QStringLiteral("theirs"));
}

TEST_F(SharedFileWindowTest, UpdateWhileAnotherProgramHoldsTheWriteLockSaysBusyAndKeepsTheText) {
    VARNOLET_FILE_ONLY("SQLite's file lock");
    startWith({contactNamed("A")});
    form->datPrimaryRS.busyTimeout = std::chrono::milliseconds(100);
    form->datPrimaryRS.open();  // the timeout is a setting of the connection
    form->datPrimaryRS.present();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(platform::pathToString(dir.database()).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    typeIntoName("mine");
    clickOn(form->cmdUpdate);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    expectOneBoxSaying("is busy");
    EXPECT_EQ(fieldText(0), QStringLiteral("mine"));
    EXPECT_EQ(dir.names()[0], "A");
}

TEST_F(SharedFileWindowTest, DeleteOfARowAnotherProgramDeletedSaysSo) {
    startWith({contactNamed("A"), contactNamed("B")});
    dir.exec("DELETE FROM Table1 WHERE Name = 'A'");
    answers.push_back(toolkit::kAnswerYes);
    clickOn(form->cmdDelete);
    ASSERT_EQ(boxes.size(), 2U) << "the question, then the report";
    boxes.erase(boxes.begin());
    expectOneBoxSaying("already been deleted by another program");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"B"}));
}

TEST_F(SharedFileWindowTest, AMoveOntoARowAnotherProgramDeletedSaysSoInsteadOfShowingIt) {
    startWith({contactNamed("A"), contactNamed("B"), contactNamed("C")});
    dir.exec("DELETE FROM Table1 WHERE Name = 'B'");
    clickOn(form->cmdNext);
    expectOneBoxSaying("deleted by another program");
    EXPECT_EQ(fieldText(0), QString());
}

}  // namespace
}  // namespace varnolet::testing
