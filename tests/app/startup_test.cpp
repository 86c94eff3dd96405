// SPDX-License-Identifier: MIT
// Start-up as the composition root does it: a database named on the command line, and the
// first start of a build that keeps the contacts in the user's data directory.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "app/database_location.h"
#include "app/startup.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "tests/app/scoped_variable.h"
#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

namespace fs = std::filesystem;

// With no varnolet-db beside the test's program folder, the command names it bare.
QString missingFileMessage(const fs::path& file) {
    const std::string name = platform::pathToString(file);
    return QStringLiteral("The database file '") + QString::fromStdString(name) +
           QStringLiteral(
               "' does not exist. Put a Varnolet database there, or make an empty one with "
               "this command:\n\nvarnolet-db create ") +
           QString::fromStdString(platform::commandWord(name)) +
           QStringLiteral("\n\nClick Refresh to try again.");
}

// A command as the user types it at the system's command prompt; its exit status.
int runAsTyped(const std::string& command) {
#ifdef _WIN32
    // cmd /c would take the outer quotes of a line that begins with one away; a prompt
    // does not, so the line goes in quotes of its own.
    const std::wstring line = L"\"" + QString::fromStdString(command).toStdWString() + L"\"";
    return _wsystem(line.c_str());
#else
    return std::system(command.c_str());
#endif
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

// Messages that name a command give it whole: varnolet-db beside the program by its path,
// and every file, each quoted as the command prompt needs. Typed as it stands, the command
// does what the message says.
class ToolCommandTest : public ChosenDatabaseTest {
  protected:
    void SetUp() override {
        ChosenDatabaseTest::SetUp();
        programDir = dir.path() / u8"Zoë's contacts & more";
        fs::create_directories(programDir);
        tool = programDir / platform::programFileName("varnolet-db");
        fs::copy_file(fs::path(VARNOLET_DB), tool);
        toolkit::seam().programDirectory = programDir;
        list = platform::pathToString(programDir / "varnolet.mdb");
    }
    // The box's text: what is wrong, the command on a line of its own, what then.
    QStringList shownParts() {
        EXPECT_EQ(boxes.size(), 1U);
        if (boxes.empty()) return {};
        const QStringList parts = boxes[0].text.split(QStringLiteral("\n\n"));
        EXPECT_EQ(parts.size(), 3) << boxes[0].text.toStdString();
        return parts;
    }
    [[nodiscard]] std::string toolWord() const {
        return platform::commandWord(platform::pathToString(tool));
    }

    fs::path programDir;
    fs::path tool;
    std::string list;
};

TEST_F(ToolCommandTest, AMissingListsMessageGivesTheCommandThatMakesIt) {
    startAsMain(DatabaseLocation::Program);
    const QStringList parts = shownParts();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], QStringLiteral("The database file '") + QString::fromStdString(list) +
                            QStringLiteral("' does not exist. Put a Varnolet database there, or "
                                           "make an empty one with this command:"));
    EXPECT_EQ(parts[2], "Click Refresh to try again.");
    const std::string command = parts[1].toStdString();
    EXPECT_EQ(command, toolWord() + " create " + platform::commandWord(list));

    ASSERT_EQ(runAsTyped(command), 0) << command;
    ASSERT_TRUE(fs::is_regular_file(programDir / "varnolet.mdb"));
    clickOn(form->cmdRefresh);
    EXPECT_EQ(boxes.size(), 1U) << boxes.back().text.toStdString();
    EXPECT_EQ(form->datPrimaryRS.Recordset().RecordCount(), 0);
}

#ifndef VARNOLET_WITHOUT_LIBMDB
TEST_F(ToolCommandTest, AnAccessFilesMessageGivesTheCommandThatConvertsIt) {
    fs::copy_file(fs::path(JET_FIXTURES) / "varnolet-table1-text5.mdb",
                  programDir / "varnolet.mdb");
    startAsMain(DatabaseLocation::Program);
    const QStringList parts = shownParts();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], QStringLiteral("The database file '") + QString::fromStdString(list) +
                            QStringLiteral("' is a Microsoft Access (Jet) database. Varnolet "
                                           "keeps its contacts in SQLite. This command copies "
                                           "its contacts into a new Varnolet file beside it:"));
    EXPECT_EQ(parts[2],
              "Then move the Access file aside and give the new file its name. Click Refresh to "
              "try again.");
    const fs::path converted = programDir / "varnolet-converted.mdb";
    const std::string command = parts[1].toStdString();
    EXPECT_EQ(command, toolWord() + " import-mdb " + platform::commandWord(list) + " " +
                           platform::commandWord(platform::pathToString(converted)));

    ASSERT_EQ(runAsTyped(command), 0) << command;
    fs::rename(programDir / "varnolet.mdb", programDir / "access.mdb");
    fs::rename(converted, programDir / "varnolet.mdb");
    clickOn(form->cmdRefresh);
    EXPECT_EQ(boxes.size(), 1U) << boxes.back().text.toStdString();
    EXPECT_EQ(form->datPrimaryRS.Recordset().RecordCount(), 5);
}
#endif

TEST(CommandWordTest, QuotesOnlyWhatTheCommandPromptWouldSplitOrChange) {
    struct Case {
        const char* word;
        const char* posix;
        const char* windows;
    };
    const std::vector<Case> cases = {
        {"create", "create", "create"},
        {"/home/ann/varnolet.mdb", "/home/ann/varnolet.mdb", "/home/ann/varnolet.mdb"},
        {"C:\\Users\\Zoë\\varnolet.mdb", "'C:\\Users\\Zoë\\varnolet.mdb'",
         "C:\\Users\\Zoë\\varnolet.mdb"},
        {"C:\\Program Files\\x.exe", "'C:\\Program Files\\x.exe'", "\"C:\\Program Files\\x.exe\""},
        {"it's & more", "'it'\\''s & more'", "\"it's & more\""},
        {"a$b`c", "'a$b`c'", "a$b`c"},
        {"", "''", "\"\""},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(platform::commandWord(c.word), c.windows) << c.word;
#else
        EXPECT_EQ(platform::commandWord(c.word), c.posix) << c.word;
#endif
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
