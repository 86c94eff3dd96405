// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QTest>

#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

using toolkit::kAnswerNo;
using toolkit::kAnswerYes;

class EditingTest : public WindowTest {
  protected:
    void startWithNames(const std::vector<std::string>& names) {
        std::vector<ContactRow> rows;
        for (const auto& name : names) rows.push_back(contactNamed(name));
        startWith(rows);
    }
    void typeInto(int field, const QString& text) {
        QWidget* box = form->txtFieldWidgets[static_cast<std::size_t>(field)];
        clickOn(box);
        // Where a click puts the cursor depends on the width of the text, so on the fonts;
        // End makes it the end everywhere.
        QTest::keyClick(box, Qt::Key_End);
        typeText(text);
    }
    [[nodiscard]] std::string navigationStates() const {
        std::string states;
        for (const QPushButton* b :
             {form->cmdFirst, form->cmdPrevious, form->cmdNext, form->cmdLast})
            states += b->isEnabled() ? '1' : '0';
        return states;
    }
};

TEST_F(EditingTest, AddShowsAnEmptyContactAndUpdatePutsItInTheFile) {
    startWithNames({"A", "B"});
    moveTo(form->cmdAdd);  // the pointer's way onto the button writes its hint first
    form->lblStatus->setText("before");
    clickOn(form->cmdAdd);
    EXPECT_EQ(fieldTexts(), std::vector<QString>(8));
    EXPECT_EQ(QApplication::focusWidget(), form->txtFieldWidgets[0]);
    EXPECT_EQ(status(), "before");
    EXPECT_EQ(navigationStates(), "0011");
    typeText("Zoë");
    typeInto(7, "line one");
    key(Qt::Key_Return);
    typeText("line two");
    clickOn(form->cmdUpdate);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(QApplication::focusWidget(), form->txtFieldWidgets[0]);
    const auto rows = dir.readAll();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[2][0], "Zoë");
    EXPECT_EQ(rows[2][7], "line one\nline two");
    EXPECT_EQ(fieldText(0), "Zoë");
}

TEST_F(EditingTest, UpdateSavesAnEditOfTheShownContact) {
    startWithNames({"A", "B"});
    clickOn(form->cmdNext);
    typeInto(3, ".uk");
    clickOn(form->cmdUpdate);
    EXPECT_EQ(dir.readAll()[1][3], "B@example.org.uk");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EditingTest, UpdateWithNothingToSaveSaysNothing) {
    startWithNames({"A"});
    const std::string before = dir.bytes();
    clickOn(form->cmdUpdate);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(dir.bytes() == before);
}

TEST_F(EditingTest, AFailedUpdateIsReportedAndTheTypedTextStays) {
    dir.createContacts({contactNamed("A")});
    build();
    form->datPrimaryRS.ReadOnly = true;  // as root, a read-only mode is the way to a refusing file
    start();
    typeInto(0, "2");
    clickOn(form->cmdUpdate);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].style, 0);
    EXPECT_EQ(boxes[0].title, "Varnolet");
    EXPECT_TRUE(boxes[0].text.contains("read-only")) << boxes[0].text.toStdString();
    EXPECT_EQ(fieldText(0), "A2");
    EXPECT_EQ(QApplication::focusWidget(), form->txtFieldWidgets[0]);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"A"});
}

TEST_F(EditingTest, DeleteAnsweredNoChangesNothing) {
    startWithNames({"A", "B"});
    moveTo(form->cmdDelete);
    form->lblStatus->setText("before");
    answers = {kAnswerNo};
    clickOn(form->cmdDelete);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, "Are you sure to Delete A?");
    EXPECT_EQ(boxes[0].title, "Delete");
    EXPECT_EQ(boxes[0].style, 0x24);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(fieldText(0), "A");
    EXPECT_EQ(status(), "before");
}

struct DeleteCase {
    std::vector<std::string> names;
    int nexts;  // Next clicks before Delete
    std::vector<std::string> left;
    QString shown;
};

void PrintTo(const DeleteCase& c, std::ostream* out) {
    *out << c.names.size() << " rows, delete after " << c.nexts << " Next";
}

class DeleteTest : public EditingTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, RemovesTheContactAndShowsTheFollowingOrLastOne) {
    const DeleteCase& c = GetParam();
    startWithNames(c.names);
    for (int i = 0; i < c.nexts; ++i) clickOn(form->cmdNext);
    const QString name = fieldText(0);
    const std::string states = navigationStates();
    answers = {kAnswerYes};
    clickOn(form->cmdDelete);
    ASSERT_EQ(boxes.size(), 1U) << "only the question, no error box";
    EXPECT_EQ(boxes[0].text, "Are you sure to Delete " + name + "?");
    EXPECT_EQ(dir.names(), c.left);
    EXPECT_EQ(fieldText(0), c.shown);
    EXPECT_EQ(status(), name + " Data was Deleted.");
    EXPECT_EQ(navigationStates(), states);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteTest,
                         ::testing::Values(DeleteCase{{"A", "B", "C"}, 1, {"A", "C"}, "C"},
                                           DeleteCase{{"A", "B", "C"}, 0, {"B", "C"}, "B"},
                                           DeleteCase{{"A", "B", "C"}, 2, {"A", "B"}, "B"},
                                           DeleteCase{{"A"}, 0, {}, ""}));

TEST_F(EditingTest, DeleteWithAnEmptyNameReadsAsTheBoxShowsIt) {
    startWith({{"", "road", {}, {}, {}, {}, {}, {}}, contactNamed("B")});
    answers = {kAnswerYes};
    clickOn(form->cmdDelete);
    EXPECT_EQ(boxes[0].text, "Are you sure to Delete ?");
    EXPECT_EQ(status(), " Data was Deleted.");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"B"});
}

TEST_F(EditingTest, DeleteNamesTheContactAsTypedButUnsaved) {
    startWithNames({"A", "B"});
    typeInto(0, "x");
    answers = {kAnswerYes};
    clickOn(form->cmdDelete);
    EXPECT_EQ(boxes[0].text, "Are you sure to Delete Ax?");
    EXPECT_EQ(status(), "Ax Data was Deleted.");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"B"});
}

TEST_F(EditingTest, DeleteOnAnEmptyTableShowsTheErrorAndNoReport) {
    startWith({});
    moveTo(form->cmdDelete);
    form->lblStatus->setText("before");
    answers = {kAnswerYes};
    clickOn(form->cmdDelete);
    ASSERT_EQ(boxes.size(), 2U);
    EXPECT_EQ(boxes[1].text, "No current record.");
    EXPECT_EQ(boxes[1].style, 0);
    EXPECT_EQ(boxes[1].title, "Varnolet");
    EXPECT_EQ(status(), "before");
}

// Where no contact is shown, what the user types is a new contact: the next Update, move or
// Add saves it, and nothing of it is lost without a word.
struct NoContactCase {
    const char* what;
    std::vector<std::string> names;
    const char* toNoContact;  // N: Next, D: Delete answered Yes
    const char* button;       // clicked after typing "Zoë"
    std::vector<std::string> stored;
    QString shown;
};

void PrintTo(const NoContactCase& c, std::ostream* out) { *out << c.what; }

class NoContactTest : public EditingTest, public ::testing::WithParamInterface<NoContactCase> {};

TEST_P(NoContactTest, TypingBeginsANewContactThatIsSaved) {
    const NoContactCase& c = GetParam();
    startWithNames(c.names);
    for (const char* step = c.toNoContact; *step != '\0'; ++step) {
        if (*step == 'D') {
            answers = {kAnswerYes};
            clickOn(form->cmdDelete);
        } else {
            clickOn(form->cmdNext);
        }
    }
    ASSERT_EQ(fieldTexts(), std::vector<QString>(8)) << "no contact is shown";
    const std::size_t boxesBefore = boxes.size();
    typeInto(0, QStringLiteral("Zoë"));
    typeInto(5, QStringLiteral("0700 1"));
    clickOn(control(QString::fromUtf8(c.button)));
    EXPECT_EQ(boxes.size(), boxesBefore)
        << "no box: " << (boxes.empty() ? "" : boxes.back().text.toStdString());
    EXPECT_EQ(dir.names(), c.stored);
    EXPECT_EQ(fieldText(0), c.shown);
    const auto rows = dir.readAll();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[5], "0700 1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoContactTest,
    ::testing::Values(
        NoContactCase{"empty list, Update", {}, "", "cmdUpdate", {"Zoë"}, "Zoë"},
        NoContactCase{"empty list, Next", {}, "", "cmdNext", {"Zoë"}, "Zoë"},
        NoContactCase{"empty list, Last", {}, "", "cmdLast", {"Zoë"}, "Zoë"},
        NoContactCase{"empty list, Add", {}, "", "cmdAdd", {"Zoë"}, ""},
        NoContactCase{"past the last, Update", {"A"}, "N", "cmdUpdate", {"A", "Zoë"}, "Zoë"},
        NoContactCase{"past the last, Previous", {"A"}, "N", "cmdPrevious", {"A", "Zoë"}, "Zoë"},
        NoContactCase{"past the last, First", {"A"}, "N", "cmdFirst", {"A", "Zoë"}, "A"},
        NoContactCase{"past the last, Add", {"A"}, "N", "cmdAdd", {"A", "Zoë"}, ""},
        NoContactCase{"past the last, Refresh", {"A"}, "N", "cmdRefresh", {"A", "Zoë"}, "A"},
        NoContactCase{"only contact deleted, Update", {"A"}, "D", "cmdUpdate", {"Zoë"}, "Zoë"},
        NoContactCase{"only contact deleted, Next", {"A"}, "D", "cmdNext", {"Zoë"}, "Zoë"}));

TEST_F(EditingTest, CloseAnsweredNoKeepsWhatWasTypedWhereNoContactIsShown) {
    startWith({});
    typeInto(0, QStringLiteral("Zoë"));
    answers = {kAnswerNo};
    clickOn(form->cmdClose);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].title, "Exit");
    EXPECT_EQ(fieldText(0), "Zoë");
    clickOn(form->cmdUpdate);
    EXPECT_EQ(boxes.size(), 1U);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Zoë"});
}

TEST_F(EditingTest, DeleteOnANewContactDropsItAndShowsTheContactBeforeAdd) {
    startWithNames({"A", "B", "C"});
    clickOn(form->cmdNext);
    const std::string states = navigationStates();
    const std::string before = dir.bytes();
    clickOn(form->cmdAdd);
    typeInto(0, QStringLiteral("Zed"));
    answers = {kAnswerNo};
    clickOn(form->cmdDelete);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, "Are you sure to Delete Zed?");
    EXPECT_EQ(fieldText(0), "Zed") << "answered No, the new contact stays";

    answers = {kAnswerYes};
    clickOn(form->cmdDelete);
    ASSERT_EQ(boxes.size(), 2U) << "the question only, no error box";
    EXPECT_EQ(boxes[1].text, "Are you sure to Delete Zed?");
    EXPECT_EQ(boxes[1].style, 0x24);
    EXPECT_EQ(fieldText(0), "B");
    EXPECT_EQ(status(), "Zed Data was Deleted.");
    EXPECT_EQ(navigationStates(), states);
    EXPECT_TRUE(dir.bytes() == before) << "the file changed";
    clickOn(form->cmdNext);
    EXPECT_EQ(fieldText(0), "C") << "the cursor stands where it stood before Add";
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(EditingTest, DeleteOnAnUntypedNewContactAndOnTextTypedInAnEmptyListDropsThem) {
    startWithNames({"A"});
    clickOn(form->cmdAdd);
    answers = {kAnswerYes};
    clickOn(form->cmdDelete);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, "Are you sure to Delete ?");
    EXPECT_EQ(fieldText(0), "A");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"A"});

    answers = {kAnswerYes};
    clickOn(form->cmdDelete);  // the only contact: the list is empty now
    ASSERT_EQ(boxes.size(), 2U);
    typeInto(0, QStringLiteral("Typed"));
    answers = {kAnswerYes};
    clickOn(form->cmdDelete);
    ASSERT_EQ(boxes.size(), 3U) << "the question only, no error box";
    EXPECT_EQ(boxes[2].text, "Are you sure to Delete Typed?");
    EXPECT_EQ(fieldTexts(), std::vector<QString>(8));
    EXPECT_EQ(status(), "Typed Data was Deleted.");
    clickOn(form->cmdUpdate);
    EXPECT_TRUE(dir.names().empty()) << "nothing was left to save";
}

TEST_F(EditingTest, AddWithoutADatabaseShowsTheReasonAndLeavesTheFocus) {
    build();
    start();  // no file: one box at start-up
    ASSERT_EQ(boxes.size(), 1U);
    form->txtSearch->setFocus();
    key(Qt::Key_A, Qt::AltModifier);  // the access key, which leaves the focus where it is
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1].text, boxes[0].text);
    EXPECT_EQ(QApplication::focusWidget(), form->txtSearch);
}

TEST_F(EditingTest, RefreshDropsAnEditTheTableRefusedAndShowsTheTableAsStored) {
    dir.createContacts({contactNamed("Ada"), contactNamed("Bob")},
                       "CREATE TABLE Table1 (Name TEXT CHECK (Name <> 'refused'), Address TEXT, "
                       "Birthday TEXT, Email TEXT, JoiningDate TEXT, Mobile TEXT, "
                       "Phone_Number TEXT, Notes TEXT)");
    build();
    start();
    const std::string stored = dir.bytes();
    clickOn(form->cmdNext);
    ASSERT_EQ(fieldText(0), "Bob");
    clickOn(form->txtFieldWidgets[0]);
    key(Qt::Key_A, Qt::ControlModifier);
    typeText("refused");
    // Every move tries the save again and reports it; none leaves the row.
    for (QPushButton* button : {form->cmdPrevious, form->cmdAdd, form->cmdFirst}) {
        SCOPED_TRACE(button->objectName().toStdString());
        boxes.clear();
        clickOn(button);
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_TRUE(boxes[0].text.contains("refused")) << boxes[0].text.toStdString();
        EXPECT_EQ(fieldText(0), "refused");
    }
    boxes.clear();
    clickOn(form->cmdRefresh);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(fieldText(0), "Ada");
    clickOn(form->cmdNext);
    EXPECT_EQ(fieldText(0), "Bob");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(dir.bytes() == stored) << "the file changed";

    // A new contact the table refuses: Refresh drops it too.
    clickOn(form->cmdAdd);
    typeText("refused");
    clickOn(form->cmdUpdate);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(fieldText(0), "refused");
    boxes.clear();
    clickOn(form->cmdRefresh);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), "Ada");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ada", "Bob"}));
}

TEST_F(EditingTest, AContactTheTableSetsAsideIsReportedInOneBoxAndNotShownAsSaved) {
    VARNOLET_FILE_ONLY("an SQLite trigger");
    dir.createContacts({contactNamed("Anna"), contactNamed("Bob")},
                       "CREATE TABLE Table1 (Name TEXT UNIQUE ON CONFLICT IGNORE, Address TEXT, "
                       "Birthday TEXT, Email TEXT, JoiningDate TEXT, Mobile TEXT, "
                       "Phone_Number TEXT, Notes TEXT)");
    build();
    start();
    clickOn(form->cmdAdd);
    typeText("Anna");
    typeInto(1, "Other street");
    clickOn(form->cmdUpdate);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(boxes[0].text.contains("did not store the new contact"))
        << boxes[0].text.toStdString();
    EXPECT_EQ(fieldText(0), "Anna");
    EXPECT_EQ(fieldText(1), "Other street") << "the typed text stays, not the other Anna's";
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Anna", "Bob"}));
    EXPECT_EQ(dir.readAll()[0][1], "Anna street");
}

TEST_F(EditingTest, ARunawayTriggerIsStoppedAndTheWindowAnswersAgain) {
    VARNOLET_FILE_ONLY("an SQLite trigger");
    dir.createContacts(
        {contactNamed("Anna"), contactNamed("Bob")},
        "CREATE TABLE Table1 (Name TEXT, Address TEXT, Birthday TEXT, Email TEXT, "
        "JoiningDate TEXT, Mobile TEXT, Phone_Number TEXT, Notes TEXT);"
        "CREATE TRIGGER runaway BEFORE UPDATE ON Table1 BEGIN SELECT count(*) FROM Table1 a, "
        "Table1 b, Table1 c, Table1 d, Table1 e, Table1 f, Table1 g, Table1 h, Table1 i, "
        "Table1 j, Table1 k, Table1 l, Table1 m, Table1 n, Table1 o, Table1 p, Table1 q, "
        "Table1 r, Table1 s, Table1 t, Table1 u, Table1 v, Table1 w, Table1 x, Table1 y, "
        "Table1 z, Table1 aa, Table1 ab, Table1 ac, Table1 ad, Table1 ae, Table1 af; END;");
    build();
    form->datPrimaryRS.statementTimeout = std::chrono::milliseconds(300);
    start();
    const std::string stored = dir.bytes();
    typeInto(0, "x");
    clickOn(form->cmdUpdate);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(boxes[0].text.contains("took too long")) << boxes[0].text.toStdString();
    EXPECT_EQ(fieldText(0), "Annax");
    clickOn(form->cmdRefresh);
    clickOn(form->cmdNext);
    EXPECT_EQ(fieldText(0), "Bob") << "the window answers again";
    EXPECT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(dir.bytes() == stored) << "the file changed";
}

TEST_F(EditingTest, TypingInAMultiLineBoxKeepsTheLineEndsAndCharactersItDidNotTouch) {
    const std::string nbsp = "\u00a0";
    ContactRow row = contactNamed("Ada");
    row[1] = "1 Road\r\nOld Town\r\n";
    row[7] = "call" + nbsp + "after" + nbsp + "six";
    startWith({row, contactNamed("Bob")});
    clickOn(form->txtFieldWidgets[1]);
    key(Qt::Key_End, Qt::ControlModifier);
    typeText("Shire");
    key(Qt::Key_Return);
    typeText("UK");
    clickOn(form->txtFieldWidgets[7]);
    key(Qt::Key_End, Qt::ControlModifier);
    typeText(".");
    clickOn(form->cmdUpdate);
    EXPECT_TRUE(boxes.empty());
    auto rows = dir.readAll();
    EXPECT_EQ(rows[0][1], "1 Road\r\nOld Town\r\nShire\r\nUK");
    EXPECT_EQ(rows[0][7], "call" + nbsp + "after" + nbsp + "six.");
    EXPECT_EQ(rows[0][0], "Ada");

    // An edit in the middle leaves the other lines' ends alone; a box only looked at is
    // not written at all.
    clickOn(form->txtFieldWidgets[1]);
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_Delete);
    typeText("2");
    clickOn(form->cmdNext);
    EXPECT_TRUE(boxes.empty());
    rows = dir.readAll();
    EXPECT_EQ(rows[0][1], "2 Road\r\nOld Town\r\nShire\r\nUK");
    EXPECT_EQ(rows[0][7], "call" + nbsp + "after" + nbsp + "six.");
}

}  // namespace
}  // namespace varnolet::testing
