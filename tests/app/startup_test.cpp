// SPDX-License-Identifier: MIT
// Start-up as the composition root does it: a database named on the command line, and the
// first start of a build that keeps the contacts in the user's data directory.
#include <filesystem>
#include <fstream>

#include <QGuiApplication>

#include "app/database_location.h"
#include "app/startup.h"
#include "tests/app/scoped_variable.h"
#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

namespace fs = std::filesystem;

QString missingFileMessage(const fs::path& file) {
    return QStringLiteral("The database file '") + QString::fromStdString(file.string()) +
           QStringLiteral(
               "' does not exist. Put a Varnolet database there, or make one with "
               "\"varnolet-db create\". Click Refresh to try again.");
}

class ChosenDatabaseTest : public WindowTest {
  protected:
    // Builds the window and starts it as main does, with the given location and file.
    void startAsMain(DatabaseLocation location, const std::string& givenFile = {}) {
        build();
        startWindow(*form, startupDatabase(location, givenFile));
        if (!form->isActiveWindow()) form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
};

TEST_F(ChosenDatabaseTest, AGivenFileIsOpenedInsteadOfTheOneBesideTheProgram) {
    dir.createContacts({contactNamed("beside the program")});
    TempProgramDir other;
    other.createContacts({contactNamed("Other list"), contactNamed("Second")});
    startAsMain(DatabaseLocation::Program, other.database().string());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), "Other list");
    EXPECT_EQ(form->datPrimaryRS.Recordset().RecordCount(), 2);
}

TEST_F(ChosenDatabaseTest, AGivenFileThatIsMissingIsReportedAndNeverMade) {
    dir.createContacts({contactNamed("beside the program")});
    for (const DatabaseLocation location : {DatabaseLocation::Program, DatabaseLocation::User}) {
        boxes.clear();
        const fs::path missing = dir.path() / "nowhere" / "missing.mdb";
        startAsMain(location, missing.string());
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].text, missingFileMessage(missing));
        EXPECT_EQ(boxes[0].style, toolkit::kOkOnly);
        EXPECT_EQ(fieldText(0), "");
        EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
        form.reset();
    }
}

TEST(IdentityTest, TheApplicationIdNamesTheDesktopEntryAndTheWindowClass) {
    identifyApplication();
    // Wayland's app id; X11's class of WM_CLASS follows the application name.
    EXPECT_EQ(QGuiApplication::desktopFileName(), VARNOLET_APP_ID);
    EXPECT_EQ(QCoreApplication::applicationName(), VARNOLET_APP_ID);
    EXPECT_EQ(QCoreApplication::applicationVersion(), VARNOLET_VERSION);
}

// The user's data directory by XDG_DATA_HOME, the Unix rule; Windows asks QStandardPaths.
#ifndef _WIN32
class FirstStartTest : public ChosenDatabaseTest {
  protected:
    TempProgramDir home;
    // Not there yet: the first start must make the whole chain or nothing.
    fs::path dataHome = home.path() / "data";
    fs::path userFile = dataHome / "varnolet" / "varnolet.mdb";
    ScopedVariable xdgDataHome{"XDG_DATA_HOME", dataHome.c_str()};

    QString question() const {
        return QStringLiteral("There is no contact list yet. Make an empty one in '") +
               QString::fromStdString(userFile.string()) + QStringLiteral("'?");
    }
};

TEST_F(FirstStartTest, YesMakesAnEmptyListAndOpensIt) {
    answers = {toolkit::kAnswerYes};
    startAsMain(DatabaseLocation::User);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, question());
    EXPECT_EQ(boxes[0].style, toolkit::kYesNoQuestion);
    EXPECT_EQ(boxes[0].title, "Varnolet");
    ASSERT_TRUE(fs::is_regular_file(userFile));
    // Other users of the machine may not read the contacts, nor list the folders made.
    EXPECT_EQ(fs::status(userFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(userFile.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(dataHome).permissions(), fs::perms::owner_all);
    EXPECT_EQ(form->datPrimaryRS.DatabaseName, userFile.string());
    EXPECT_EQ(form->datPrimaryRS.Recordset().RecordCount(), 0);

    // The new list takes contacts like any other.
    clickOn(form->cmdAdd);
    typeText(QStringLiteral("First contact"));
    clickOn(form->cmdUpdate);
    EXPECT_EQ(form->datPrimaryRS.Recordset().RecordCount(), 1);
    EXPECT_EQ(boxes.size(), 1U);
}

TEST_F(FirstStartTest, NoLeavesNothingBehindAndReportsTheMissingFile) {
    answers = {toolkit::kAnswerNo};
    startAsMain(DatabaseLocation::User);
    ASSERT_EQ(boxes.size(), 2U);
    EXPECT_EQ(boxes[0].text, question());
    EXPECT_EQ(boxes[1].text, missingFileMessage(userFile));
    EXPECT_FALSE(fs::exists(dataHome));
    EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST_F(FirstStartTest, AnExistingListIsOpenedWithoutAsking) {
    fs::create_directories(userFile.parent_path());
    dir.createContacts({contactNamed("kept")});
    fs::copy_file(dir.database(), userFile);
    startAsMain(DatabaseLocation::User);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), "kept");
}

TEST_F(FirstStartTest, AFailedMakingIsReportedAndLeavesNoFolder) {
    // A file where the data directory should be: nothing can be made below it.
    std::ofstream(dataHome) << "not a folder";
    answers = {toolkit::kAnswerYes};
    startAsMain(DatabaseLocation::User);
    ASSERT_GE(boxes.size(), 2U);
    EXPECT_EQ(boxes[1].style, toolkit::kCritical);
    EXPECT_TRUE(boxes[1].text.contains(QString::fromStdString(dataHome.string())))
        << boxes[1].text.toStdString();
    EXPECT_TRUE(fs::is_regular_file(dataHome));
}

TEST_F(FirstStartTest, TheProgramLocationNeverAsks) {
    dir.createContacts({contactNamed("beside the program")});
    startAsMain(DatabaseLocation::Program);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), "beside the program");
    EXPECT_FALSE(fs::exists(dataHome));
}
#endif

}  // namespace
}  // namespace varnolet::testing
