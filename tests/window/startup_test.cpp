// SPDX-License-Identifier: MIT
// Start-up: the Load handler, opening the database once the window shows, and the state
// the user finds.
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "contact/contact_table.h"
#include "platform/files.h"
#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

using StartupTest = WindowTest;

std::vector<QString> textsOf(const ContactRow& row) {
    std::vector<QString> texts;
    for (const auto& value : row) texts.push_back(QString::fromStdString(value.value_or("")));
    return texts;
}

void expectStartingState(WindowTest& test) {
    frmTable1& form = *test.form;
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), form.txtFieldWidgets[0]);
    EXPECT_EQ(form.intSearchField, 0);
    EXPECT_TRUE(form.cmdAdd->isEnabled());
    EXPECT_TRUE(form.cmdUpdate->isEnabled());
    EXPECT_TRUE(form.cmdDelete->isEnabled());
    EXPECT_TRUE(form.cmdRefresh->isEnabled());
    EXPECT_TRUE(form.cmdClose->isEnabled());
    EXPECT_FALSE(form.cmdFirst->isEnabled());
    EXPECT_FALSE(form.cmdPrevious->isEnabled());
    EXPECT_TRUE(form.cmdNext->isEnabled());
    EXPECT_TRUE(form.cmdLast->isEnabled());
    EXPECT_FALSE(form.cmdSearch->isEnabled());
    EXPECT_TRUE(form.txtSearch->text().isEmpty());
    EXPECT_EQ(form.cmbSearchBy->currentText(), "Name");
    EXPECT_EQ(form.cmbSearchBy->currentIndex(), 0);
    EXPECT_TRUE(form.lblStatus->text().isEmpty());
    for (QWidget* box : form.txtFieldWidgets) EXPECT_TRUE(box->isEnabled());
}

struct TableCase {
    const char* what;
    std::vector<ContactRow> rows;
};

TEST_F(StartupTest, StartingStateIsTheSameForEveryTableAndShowsTheFirstContact) {
    VARNOLET_FILE_ONLY("the file beside the program");
    const std::vector<TableCase> cases = {
        {"empty table", {}},
        {"one row", {contactNamed("Ada")}},
        {"several rows", {contactNamed("Ada"), contactNamed("Bob"), contactNamed("Cy")}},
        {"first row with NULLs and non-ASCII",
         {{"Zoë Ünal", std::nullopt, "1970-01-01", std::nullopt, "", "0700", "0100", "a\nb"},
          contactNamed("Bob")}},
    };
    for (const TableCase& tableCase : cases) {
        SCOPED_TRACE(tableCase.what);
        TempProgramDir caseDir;
        toolkit::seam().programDirectory = caseDir.path();
        caseDir.createContacts(tableCase.rows);
        build();
        start();
        EXPECT_TRUE(boxes.empty());
        expectStartingState(*this);
        const std::vector<QString> expected = tableCase.rows.empty()
                                                  ? std::vector<QString>(kFieldCount)
                                                  : textsOf(tableCase.rows.front());
        EXPECT_EQ(fieldTexts(), expected);
        EXPECT_EQ(form->datPrimaryRS.DatabaseName, (caseDir.path() / "varnolet.mdb").string());
        form.reset();
    }
}

TEST_F(StartupTest, DatabaseNameIsTheProgramDirectoryJoinedPlainly) {
    VARNOLET_FILE_ONLY("the file beside the program");
    const std::filesystem::path odd = dir.path() / platform::pathFromString("Mein Ordner ä");
    std::filesystem::create_directory(odd);
    TempProgramDir source;
    source.createContacts({contactNamed("Ada")});
    std::filesystem::copy_file(source.database(), odd / "varnolet.mdb");
    toolkit::seam().programDirectory = platform::pathFromString(platform::pathToString(odd) + "/");
    build();
    start();
    // The directory as the platform gives it, then "/varnolet.mdb" ("\\varnolet.mdb" on
    // Windows) with nothing tidied.
    EXPECT_EQ(form->datPrimaryRS.DatabaseName,
              platform::pathToString(odd) + "/" + std::string(kDatabaseFileSuffix));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), "Ada");
}

// The window shows the launcher's icon: the one SVG of packaging/, or where Qt reads no SVG,
// PNG files made from it at build time.
TEST_F(StartupTest, TheWindowShowsTheLaunchersIcon) {
    build();
    const QIcon icon = form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
    QFile resource(QStringLiteral(":/varnolet/icon/varnolet.svg"));
    if (!resource.exists()) {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/varnolet/icon/icon-256.png")));
        return;
    }
    QFile launcher(QStringLiteral(VARNOLET_LAUNCHER_ICON));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    ASSERT_TRUE(launcher.open(QIODevice::ReadOnly));
    EXPECT_EQ(resource.readAll(), launcher.readAll());
}

TEST_F(StartupTest, LoadErrorShowsOneErrorBoxBeforeTheWindowAndTheWindowStillOpens) {
    VARNOLET_FILE_ONLY("the file beside the program");
    dir.createContacts({contactNamed("Ada")});
    build();
    // A list without the item "Name" makes setting its Text fail.
    form->cmbSearchBy->removeItem(0);
    start();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, "The list has no item \"Name\".");
    EXPECT_EQ(boxes[0].style, toolkit::kCritical);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_FALSE(visibleAtBox[0]);
    // The steps before the failing one were done; the window opens and shows the data.
    EXPECT_EQ(form->intSearchField, 0);
    EXPECT_EQ(form->datPrimaryRS.DatabaseName, dir.database().string());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(fieldText(0), "Ada");
    EXPECT_EQ(QApplication::focusWidget(), form->txtFieldWidgets[0]);
    EXPECT_EQ(form->cmbSearchBy->currentIndex(), -1);
}

TEST_F(StartupTest, MissingDatabaseShowsOneBoxAndLeavesTheWindowUsable) {
    VARNOLET_FILE_ONLY("a missing file");
    build();
    start();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].style, toolkit::kOkOnly);
    EXPECT_EQ(boxes[0].title, "Varnolet");
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(dir.database().string())))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(visibleAtBox[0]);
    expectStartingState(*this);
    EXPECT_EQ(fieldTexts(), std::vector<QString>(kFieldCount));
    EXPECT_FALSE(std::filesystem::exists(dir.database()));
    // Still usable: typing goes into the boxes.
    typeText("typed");
    EXPECT_EQ(fieldText(0), "typed");
}

TEST_F(StartupTest, AProgramThatCannotFindItsOwnFolderOpensNoFileAndSaysWhy) {
    VARNOLET_FILE_ONLY("the file beside the program");
    // What the platform gives when it cannot tell where the program is; a database at the
    // root or in the working directory must not stand in for the one beside the program.
    toolkit::seam().programDirectory = std::filesystem::path();
    build();
    start();
    ASSERT_EQ(boxes.size(), 1U);
    const QString why = boxes[0].text;
    EXPECT_TRUE(why.contains("cannot find the folder it runs from")) << why.toStdString();
    EXPECT_TRUE(why.contains("varnolet.mdb")) << why.toStdString();
    EXPECT_EQ(boxes[0].title, "Varnolet");
    EXPECT_TRUE(form->datPrimaryRS.DatabaseName.empty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(fieldTexts(), std::vector<QString>(kFieldCount));
    // Every later operation names the same cause.
    for (QPushButton* button : {form->cmdNext, form->cmdAdd, form->cmdRefresh}) {
        SCOPED_TRACE(button->objectName().toStdString());
        boxes.clear();
        clickOn(button);
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].text, why);
    }
}

}  // namespace
}  // namespace varnolet::testing
