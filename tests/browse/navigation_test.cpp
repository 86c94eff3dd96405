// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include <QApplication>
#include <QPushButton>

#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

// The four navigation buttons as "FPNL" flags: 1 enabled, 0 disabled.
std::string navigationStates(const frmTable1& form) {
    std::string states;
    for (const QPushButton* button : {form.cmdFirst, form.cmdPrevious, form.cmdNext, form.cmdLast})
        states += button->isEnabled() ? '1' : '0';
    return states;
}

struct ClickCase {
    int rows;
    std::string clicks;  // F first, P previous, N next, L last, R refresh
    std::string states;  // First, Previous, Next, Last after the clicks
    QString name;        // the Name box afterwards
};

void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.rows << " rows, clicks " << c.clicks;
}

class NavigationTest : public WindowTest, public ::testing::WithParamInterface<ClickCase> {
  protected:
    QPushButton* buttonFor(char click) const {
        switch (click) {
            case 'F':
                return form->cmdFirst;
            case 'P':
                return form->cmdPrevious;
            case 'N':
                return form->cmdNext;
            case 'L':
                return form->cmdLast;
            default:
                return form->cmdRefresh;
        }
    }
};

TEST_P(NavigationTest, ClicksSetTheButtonsTheContactAndTheFocus) {
    const ClickCase& c = GetParam();
    std::vector<ContactRow> rows;
    for (int i = 0; i < c.rows; ++i)
        rows.push_back(contactNamed(std::string(1, static_cast<char>('A' + i))));
    startWith(rows);
    for (char click : c.clicks) {
        QPushButton* button = buttonFor(click);
        ASSERT_TRUE(button->isEnabled()) << "click " << click << " on a disabled button";
        form->txtSearch->setFocus();
        clickOn(button);
        EXPECT_EQ(QApplication::focusWidget(), form->txtFieldWidgets[0]) << "after " << click;
    }
    EXPECT_EQ(navigationStates(*form), c.states);
    EXPECT_EQ(fieldText(0), c.name);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, NavigationTest,
    ::testing::Values(
        // Next from the first of three: not yet the last, Next stays as it was.
        ClickCase{3, "N", "1111", "B"},
        // Next onto the last row: p = n - 1, Next and Last go off.
        ClickCase{3, "NN", "1100", "C"}, ClickCase{3, "L", "1100", "C"},
        ClickCase{3, "LP", "1111", "B"},
        // Previous onto the first row: First and Previous off, Last left as it was.
        ClickCase{3, "LPP", "0011", "A"}, ClickCase{2, "LP", "0010", "A"},
        ClickCase{2, "LPN", "1100", "B"}, ClickCase{2, "LPR", "0011", "A"},
        ClickCase{3, "NF", "0011", "A"}, ClickCase{3, "LR", "0011", "A"},
        // One row: Next goes past the end, where p = -1 is not n - 1.
        ClickCase{1, "N", "1111", ""}, ClickCase{1, "NP", "0011", "A"},
        // An empty table: p = -1 = 0 - 1 counts as the last row; nothing fails.
        ClickCase{0, "N", "1100", ""}, ClickCase{0, "NP", "1111", ""},
        ClickCase{0, "L", "1100", ""}, ClickCase{0, "R", "0011", ""}));

TEST_F(WindowTest, NextOnTheLastRowAfterASearchMovesPastTheEnd) {
    startWith({contactNamed("A"), contactNamed("B"), contactNamed("C")});
    clickOn(form->txtSearch);
    typeText("c");
    clickOn(form->cmdSearch);
    ASSERT_EQ(fieldText(0), "C");
    ASSERT_EQ(navigationStates(*form), "0011") << "search leaves the buttons alone";
    clickOn(form->cmdNext);
    EXPECT_EQ(navigationStates(*form), "1111");
    EXPECT_EQ(fieldText(0), "");
    clickOn(form->cmdPrevious);
    EXPECT_EQ(fieldText(0), "C");
}

TEST_F(WindowTest, PreviousOnTheFirstRowAfterASearchMovesBeforeTheStart) {
    startWith({contactNamed("A"), contactNamed("B"), contactNamed("C")});
    clickOn(form->cmdLast);
    clickOn(form->txtSearch);
    typeText("a");
    clickOn(form->cmdSearch);
    ASSERT_EQ(fieldText(0), "A");
    clickOn(form->cmdPrevious);
    EXPECT_EQ(navigationStates(*form), "1111") << "p = -1 enables Next and Last only";
    EXPECT_EQ(fieldText(0), "");
    clickOn(form->cmdNext);
    EXPECT_EQ(fieldText(0), "A");
}

TEST_F(WindowTest, RefreshShowsRowsThatAnotherProgramAdded) {
    startWith({contactNamed("A")});
    dir.exec("INSERT INTO Table1 (Name) VALUES ('B')");
    clickOn(form->cmdLast);
    EXPECT_EQ(fieldText(0), "A");
    clickOn(form->cmdRefresh);
    clickOn(form->cmdLast);
    EXPECT_EQ(fieldText(0), "B");
}

TEST_F(WindowTest, ARefreshThatFailsShowsOneBoxAndKeepsTheButtons) {
    VARNOLET_FILE_ONLY("a removed file");
    startWith({contactNamed("A"), contactNamed("B")});
    clickOn(form->cmdNext);
    const std::string before = navigationStates(*form);
    std::error_code removal;
    std::filesystem::remove(dir.database(), removal);
    form->txtSearch->setFocus();
    clickOn(form->cmdRefresh);
#ifdef _WIN32
    // Windows refuses to remove a file the program holds open: the refresh just works.
    EXPECT_TRUE(removal);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), "A");
    return;
#endif
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].title, "Varnolet");
    EXPECT_EQ(boxes[0].style, 0);
    EXPECT_TRUE(boxes[0].text.contains("does not exist")) << boxes[0].text.toStdString();
    EXPECT_EQ(navigationStates(*form), before);
    EXPECT_EQ(QApplication::focusWidget(), form->txtFieldWidgets[0]);
}

TEST_F(WindowTest, AfterAFailedOpenEachClickDescribesTheCauseAsItStandsAndPointsToRefresh) {
    VARNOLET_FILE_ONLY("a missing file");
    build();
    start();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(boxes[0].text.contains("does not exist")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("Click Refresh to try again."))
        << boxes[0].text.toStdString();
    boxes.clear();
    clickOn(form->cmdNext);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(boxes[0].text.contains("does not exist")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("Click Refresh to try again."))
        << boxes[0].text.toStdString();

    // The file comes back: the next click says so, not that it is missing.
    dir.createContacts({contactNamed("back")});
    boxes.clear();
    clickOn(form->cmdNext);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_FALSE(boxes[0].text.contains("does not exist")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(dir.database().string())));
    EXPECT_TRUE(boxes[0].text.contains("Click Refresh to open it.")) << boxes[0].text.toStdString();

    // A file that is there but is no database is named as such.
    std::filesystem::remove(dir.database());
    { std::ofstream(dir.database()) << "Name,Address\n"; }
    boxes.clear();
    clickOn(form->cmdAdd);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_TRUE(boxes[0].text.contains("not a Varnolet database")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("Click Refresh to try again."));

    std::filesystem::remove(dir.database());
    dir.createContacts({contactNamed("back")});
    boxes.clear();
    clickOn(form->cmdRefresh);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), "back");
}

TEST_F(WindowTest, EditsAreSavedWhenTheUserMovesOn) {
    startWith({contactNamed("A"), contactNamed("B")});
    clickOn(form->txtFieldWidgets[0]);
    QTest::keyClick(form->txtFieldWidgets[0], Qt::Key_End);
    typeText("nn");
    clickOn(form->cmdNext);
    EXPECT_EQ(fieldText(0), "B");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ann", "B"}));
}

}  // namespace
}  // namespace varnolet::testing
