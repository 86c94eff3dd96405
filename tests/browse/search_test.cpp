// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

ContactRow person(const std::string& name, const std::string& birthday,
                  const std::string& phone = "0100") {
    ContactRow row = contactNamed(name);
    row[2] = birthday;
    row[6] = phone;
    return row;
}

class SearchTest : public WindowTest {
  protected:
    void startWithPeople() {
        startWith({person("Ann", "1990-01-01"),
                   person("Smith", "1985-05-05", "0200 1"),
                   person("Jones", "1970-07-07"),
                   {"Smith", "second smith", {}, {}, {}, {}, {}, {}}});
    }
    // Types the text into the search box and clicks Search.
    void search(const QString& text, int listIndex = 0) {
        form->cmbSearchBy->setCurrentIndex(listIndex);
        form->txtSearch->clear();
        clickOn(form->txtSearch);
        typeText(text);
        clickOn(form->cmdSearch);
    }
};

struct MatchCase {
    const char* text;
    int listIndex;
    bool found;
    const char* name;  // Name box afterwards
};

void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" in list item " << c.listIndex;
}

class SearchMatchTest : public SearchTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(SearchMatchTest, FindsTheFirstRowWhoseWholeFieldMatches) {
    const MatchCase& c = GetParam();
    startWithPeople();
    search(QString::fromUtf8(c.text), c.listIndex);
    EXPECT_EQ(status(), c.found ? "Data Found" : "Data Not Found");
    EXPECT_EQ(fieldText(0), QString::fromUtf8(c.name));
    EXPECT_EQ(QApplication::focusWidget(), form->txtSearch);
    EXPECT_EQ(form->txtSearch->text(), QString::fromUtf8(c.text))
        << "the search box keeps its text";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchMatchTest,
    ::testing::Values(MatchCase{"smith", 0, true, "Smith"}, MatchCase{"SMITH", 0, true, "Smith"},
                      MatchCase{"Smith ", 0, false, "Ann"}, MatchCase{"Smi", 0, false, "Ann"},
                      MatchCase{"jones", 0, true, "Jones"},
                      MatchCase{"1970-07-07", 1, true, "Jones"},
                      MatchCase{"Jones", 1, false, "Ann"}, MatchCase{"0200 1", 5, true, "Smith"}));

TEST_F(SearchTest, TheFirstOfSeveralMatchesWinsEveryTime) {
    startWithPeople();
    search("smith");
    EXPECT_EQ(fieldText(1), "Smith street");
    clickOn(form->cmdNext);
    clickOn(form->cmdNext);
    clickOn(form->cmdSearch);
    EXPECT_EQ(fieldText(1), "Smith street") << "each search starts again from the first row";
}

TEST_F(SearchTest, WithNothingPickedInTheListThePreviousFieldIsSearched) {
    startWithPeople();
    search("1985-05-05", 1);
    ASSERT_EQ(fieldText(0), "Smith");
    search("1970-07-07", -1);
    EXPECT_EQ(fieldText(0), "Jones");
    EXPECT_EQ(form->intSearchField, 2);
}

TEST_F(SearchTest, BeforeAnySearchNothingPickedMeansTheName) {
    startWithPeople();
    search("jones", -1);
    EXPECT_EQ(fieldText(0), "Jones");
}

TEST_F(SearchTest, UpperCaseFollowsTheFullUnicodeRules) {
    startWith({person("Ann", "x"), person("STRASSE", "y")});
    search("straße");
    EXPECT_EQ(status(), "Data Found");
    EXPECT_EQ(fieldText(0), "STRASSE");
}

TEST_F(SearchTest, EnterInAnEmptySearchBoxFindsTheFirstEmptyField) {
    startWith({person("Ann", "x"), {"", "empty name", {}, {}, {}, {}, {}, {}}, person("Bob", "y")});
    form->txtSearch->setFocus();
    ASSERT_FALSE(form->cmdSearch->isEnabled());
    key(Qt::Key_Return);
    EXPECT_EQ(status(), "Data Found");
    EXPECT_EQ(fieldText(1), "empty name");
}

TEST_F(SearchTest, AnEmptySearchWithNoEmptyFieldReportsNoMatch) {
    startWith({person("Ann", "x"), person("Bob", "y")});
    form->lblStatus->setText("before");
    form->txtSearch->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(status(), "Data Not Found");
    EXPECT_EQ(fieldText(0), "Ann") << "back on the first row, not on no row";
}

TEST_F(SearchTest, AnEmptyTableReportsNoMatch) {
    startWith({});
    search("x");
    EXPECT_EQ(status(), "Data Not Found");
    form->txtSearch->clear();
    form->lblStatus->setText("before");
    form->txtSearch->setFocus();
    key(Qt::Key_Enter);
    EXPECT_EQ(status(), "Data Not Found");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SearchTest, SearchLeavesTheNavigationButtonsAlone) {
    startWithPeople();
    search("jones");
    EXPECT_FALSE(form->cmdFirst->isEnabled());
    EXPECT_FALSE(form->cmdPrevious->isEnabled());
    EXPECT_TRUE(form->cmdNext->isEnabled());
    clickOn(form->cmdNext);
    EXPECT_EQ(fieldText(0), "Smith") << "Next moves on from the found row";
}

TEST_F(SearchTest, TheButtonFollowsTheBoxFillingAndEmptying) {
    startWithPeople();
    clickOn(form->txtSearch);
    EXPECT_FALSE(form->cmdSearch->isEnabled());
    typeText("a");
    EXPECT_TRUE(form->cmdSearch->isEnabled());
    key(Qt::Key_Backspace);
    EXPECT_FALSE(form->cmdSearch->isEnabled());
    typeText(" ");
    EXPECT_TRUE(form->cmdSearch->isEnabled()) << "spaces alone count as text";
}

TEST_F(SearchTest, OnlyEnterWithoutCtrlOrAltSearches) {
    startWithPeople();
    clickOn(form->txtSearch);
    typeText("smith");
    form->lblStatus->setText("before");
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)}) {
        for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(static_cast<int>(modifiers.toInt()));
            key(enter, modifiers);
            EXPECT_EQ(status(), "before");
            EXPECT_EQ(fieldText(0), "Ann");
            EXPECT_EQ(form->txtSearch->text(), "smith");
        }
    }
    key(Qt::Key_Return);
    EXPECT_EQ(status(), "Data Found");
    EXPECT_EQ(fieldText(0), "Smith");
}

TEST_F(SearchTest, EnterReachesTheSearchBoxAfterTheSearch) {
    startWithPeople();
    clickOn(form->txtSearch);
    typeText("ann");
    key(Qt::Key_Return);
    EXPECT_EQ(status(), "Data Found");
    EXPECT_EQ(form->txtSearch->text(), "ann");
}

}  // namespace
}  // namespace varnolet::testing
