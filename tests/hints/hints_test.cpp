// SPDX-License-Identifier: MIT
// Status-line hints, driven by real mouse moves through the window.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

using HintsTest = WindowTest;

constexpr const char* kUntouched = "untouched";

TEST_F(HintsTest, EachSourceShowsExactlyItsHint) {
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    form->cmdFirst->setEnabled(true);
    form->cmdPrevious->setEnabled(true);
    form->cmdSearch->setEnabled(true);
    const std::vector<std::pair<QWidget*, const char*>> sources = {
        {form->cmdAdd, "Click Add To 'Add New Data'."},
        {form->cmdUpdate, "Click Update to Modify and Save Data."},
        {form->cmdDelete, "Click Delete to 'Delete Data'."},
        {form->cmdRefresh, "Click Refresh to View First Data."},
        {form->cmdClose, "Click Close to Exit."},
        {form->cmdFirst, "Click First to View First Data."},
        {form->cmdPrevious, "Click Previous to View Previous Data."},
        {form->cmdNext, "Click Next to View Next Data."},
        {form->cmdLast, "Click Last to View Last Data."},
        {form->cmdSearch, "Click Search to View Spacific Data."},
        {form->txtSearch, "Enter your Topic to Search Data."},
    };
    for (const auto& [source, hint] : sources) {
        SCOPED_TRACE(source->objectName().toStdString());
        for (const QPoint local :
             {source->rect().center(), QPoint(1, 1), source->rect().bottomRight() - QPoint(1, 1)}) {
            form->lblStatus->setText(kUntouched);
            moveTo(source, local);
            EXPECT_EQ(status(), hint);
            // Written again on every move, also when it already stands there.
            form->lblStatus->setText(kUntouched);
            moveTo(source, local + QPoint(-1, 0));
            EXPECT_EQ(status(), hint);
        }
    }
    // Pointing at things clicks nothing and asks nothing.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fieldText(0), "Ada");
}

TEST_F(HintsTest, TheBareWindowShowsItsOwnHint) {
    startWith({contactNamed("Ada")});
    const std::vector<std::pair<const char*, QPoint>> bare = {
        {"strip between the title and the editor", {200, 60}},
        {"left margin", {1, 150}},
        {"right margin", {663, 300}},
        {"bottom margin", {300, 353}},
        {"between the two columns of the editor", {330, 200}},
        {"the place of the invisible data control", {380, 150}},
    };
    for (const auto& [what, point] : bare) {
        SCOPED_TRACE(what);
        ASSERT_EQ(form->childAt(point), nullptr);
        form->lblStatus->setText(kUntouched);
        moveTo(form.get(), point);
        EXPECT_EQ(status(), "Mouse Move to get Help.");
    }
}

TEST_F(HintsTest, ControlsWithoutAHintChangeNothing) {
    startWith({contactNamed("Ada")});
    std::vector<std::pair<QWidget*, QPoint>> places;
    for (QWidget* box : form->txtFieldWidgets) places.emplace_back(box, box->rect().center());
    for (QLabel* label : form->lblLabels) places.emplace_back(label, label->rect().center());
    for (QWidget* widget : std::vector<QWidget*>{form->cmbSearchBy, form->Label1, form->Label2,
                                                 form->Label3, form->lblStatus})
        places.emplace_back(widget, widget->rect().center());
    // The frames where none of their controls lies.
    places.emplace_back(form->Frame1, QPoint(438, 25));
    places.emplace_back(form->Frame2, QPoint(356, 25));
    places.emplace_back(form->Frame3, QPoint(30, 28));
    places.emplace_back(form->Frame4, QPoint(3, 25));
    for (const auto& [widget, local] : places) {
        SCOPED_TRACE(widget->objectName().toStdString());
        const QPoint point = widget->mapTo(form.get(), local);
        QWidget* under = form->childAt(point);
        ASSERT_TRUE(under == widget || widget->isAncestorOf(under))
            << (under ? under->objectName().toStdString() : "nothing");
        moveTo(form->cmdAdd);
        ASSERT_EQ(status(), "Click Add To 'Add New Data'.");
        moveTo(widget, local);
        EXPECT_EQ(status(), "Click Add To 'Add New Data'.");
    }
}

TEST_F(HintsTest, ADisabledButtonGivesNoHintUntilItIsEnabled) {
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    const std::vector<std::pair<QPushButton*, const char*>> disabled = {
        {form->cmdFirst, "Click First to View First Data."},
        {form->cmdPrevious, "Click Previous to View Previous Data."},
        {form->cmdSearch, "Click Search to View Spacific Data."},
    };
    for (const auto& [button, hint] : disabled) {
        SCOPED_TRACE(button->objectName().toStdString());
        ASSERT_FALSE(button->isEnabled());
        form->lblStatus->setText(kUntouched);
        moveTo(button);
        EXPECT_EQ(status(), kUntouched);
        button->setEnabled(true);
        moveTo(button, button->rect().center() + QPoint(1, 0));
        EXPECT_EQ(status(), hint);
    }
}

TEST_F(HintsTest, ASearchResultGivesWayToTheSearchBoxHint) {
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    clickOn(form->txtSearch);
    typeText("bob");
    clickOn(form->cmdSearch);
    ASSERT_EQ(status(), "Data Found");
    // Still resting on Search: its next move replaces the result.
    moveTo(form->cmdSearch, form->cmdSearch->rect().center() + QPoint(1, 1));
    EXPECT_EQ(status(), "Click Search to View Spacific Data.");
    form->lblStatus->setText("Data Not Found");
    moveTo(form->txtSearch);
    EXPECT_EQ(status(), "Enter your Topic to Search Data.");
}

TEST_F(HintsTest, AButtonHeldOverAddKeepsWritingAddsHintWhileDragged) {
    startWith({contactNamed("Ada")});
    QSignalSpy clicked(form->cmdAdd, &QPushButton::clicked);
    moveTo(form->cmdAdd);
    pressAt(form->cmdAdd);
    for (QWidget* over : std::vector<QWidget*>{form->txtFieldWidgets[0], form->cmdClose,
                                               form->Label1, form->txtFieldWidgets[7]}) {
        SCOPED_TRACE(over->objectName().toStdString());
        form->lblStatus->setText(kUntouched);
        moveTo(over);
        EXPECT_EQ(status(), "Click Add To 'Add New Data'.");
    }
    form->lblStatus->setText(kUntouched);
    moveTo(form.get(), {200, 60});
    EXPECT_EQ(status(), "Click Add To 'Add New Data'.");
    releaseAt(form->txtFieldWidgets[0]);
    EXPECT_EQ(clicked.count(), 0);
    form->lblStatus->setText(kUntouched);
    // Released: moves go where the pointer is again.
    moveTo(form->txtFieldWidgets[0], {5, 5});
    EXPECT_EQ(status(), kUntouched);
    moveTo(form.get(), {200, 61});
    EXPECT_EQ(status(), "Mouse Move to get Help.");
}

TEST_F(HintsTest, AButtonHeldOverTheBareWindowKeepsWritingTheWindowsHint) {
    startWith({contactNamed("Ada")});
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, QPoint(200, 60));
    form->lblStatus->setText(kUntouched);
    moveTo(form->cmdAdd);
    EXPECT_EQ(status(), "Mouse Move to get Help.");
    QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {},
                        form->cmdAdd->mapTo(form.get(), form->cmdAdd->rect().center()));
}

}  // namespace
}  // namespace varnolet::testing
