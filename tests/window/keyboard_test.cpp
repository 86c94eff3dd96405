// SPDX-License-Identifier: MIT
// The keyboard: Tab order, access keys, Enter in the boxes and the pick-only list.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <tuple>

#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

using KeyboardTest = WindowTest;

const QStringList kFullTabOrder = {"txtFields_0", "txtFields_1", "txtFields_2", "txtFields_3",
                                   "txtFields_4", "txtFields_5", "txtFields_6", "txtFields_7",
                                   "cmdAdd",      "cmdUpdate",   "cmdDelete",   "cmdRefresh",
                                   "cmdClose",    "txtSearch",   "cmdSearch",   "cmbSearchBy",
                                   "cmdPrevious", "cmdNext",     "cmdLast",     "cmdFirst"};

QString focusName() {
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QStringLiteral("<none>");
}

TEST_F(KeyboardTest, TabVisitsEveryEnabledControlInOrderAndWrapsAround) {
    VARNOLET_FILE_ONLY("the file beside the program");
    struct Case {
        const char* what;
        bool navigationAndSearchEnabled;
    };
    for (const Case& tabCase : {Case{"as started", false}, Case{"everything enabled", true}}) {
        SCOPED_TRACE(tabCase.what);
        TempProgramDir caseDir;
        toolkit::seam().programDirectory = caseDir.path();
        caseDir.createContacts({contactNamed("Ada"), contactNamed("Bob")});
        build();
        start();
        if (tabCase.navigationAndSearchEnabled) {
            form->cmdFirst->setEnabled(true);
            form->cmdPrevious->setEnabled(true);
            form->cmdSearch->setEnabled(true);
        }
        QStringList expected = kFullTabOrder;
        if (!tabCase.navigationAndSearchEnabled) {
            expected.removeAll("cmdFirst");
            expected.removeAll("cmdPrevious");
            expected.removeAll("cmdSearch");
        }
        QStringList forward{focusName()};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            key(Qt::Key_Tab);
            forward << focusName();
        }
        EXPECT_EQ(forward, expected + QStringList{expected.front()});

        QStringList backward{focusName()};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            backward << focusName();
        }
        QStringList reversed(expected.rbegin(), expected.rend());
        EXPECT_EQ(backward, QStringList{expected.front()} + reversed);

        // Moving the focus writes no hint, and Tab typed nothing into the boxes.
        EXPECT_TRUE(status().isEmpty());
        EXPECT_EQ(fieldText(1), "Ada street");
        EXPECT_EQ(fieldText(7), "Ada notes");
        form.reset();
    }
}

TEST_F(KeyboardTest, EachAccessKeyPressesItsButton) {
    startWith({contactNamed("Ada")});
    const std::vector<std::pair<Qt::Key, QPushButton*>> keys = {
        {Qt::Key_A, form->cmdAdd},     {Qt::Key_U, form->cmdUpdate}, {Qt::Key_D, form->cmdDelete},
        {Qt::Key_R, form->cmdRefresh}, {Qt::Key_C, form->cmdClose},
    };
    for (const auto& [letter, button] : keys) {
        SCOPED_TRACE(button->objectName().toStdString());
        QSignalSpy clicked(button, &QPushButton::clicked);
        form->txtSearch->setFocus();
        key(letter, Qt::AltModifier);
        EXPECT_TRUE(waitUntil([&] { return clicked.count() == 1; }));
        EXPECT_TRUE(form->txtSearch->text().isEmpty());
    }
    // Close asked its question (answered No); nothing else ended the program.
    EXPECT_EQ(ends, 0);
}

TEST_F(KeyboardTest, KeysTypedRightAfterAnAccessKeyGoWhereItsHandlerLeftTheFocus) {
    startWith({contactNamed("Alice Archer"), contactNamed("Bob")});
    form->txtFieldWidgets[0]->setFocus();
    // Back to back, with no wait: a fast typist does not wait for the button's animation.
    key(Qt::Key_A, Qt::AltModifier);
    for (const char letter : std::string("Quick Quinn"))
        QTest::keyClick(form->windowHandle(), letter);
    EXPECT_EQ(fieldText(0), "Quick Quinn");
    QTest::qWait(200);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Alice Archer", "Bob"}))
        << "the contact shown before Add is untouched";
    key(Qt::Key_U, Qt::AltModifier);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Alice Archer", "Bob", "Quick Quinn"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, EveryAccessKeyRunsItsHandlerAtTheKeyPressAndKeepsTheButtonsLook) {
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    form->cmdSearch->setEnabled(true);
    const std::vector<std::tuple<Qt::Key, QPushButton*, const char*, const char*>> keys = {
        {Qt::Key_A, form->cmdAdd, "&Add", "Add"},
        {Qt::Key_U, form->cmdUpdate, "&Update", "Update"},
        {Qt::Key_D, form->cmdDelete, "&Delete", "Delete"},
        {Qt::Key_R, form->cmdRefresh, "&Refresh", "Refresh"},
        {Qt::Key_C, form->cmdClose, "&Close", "Close"},
        {Qt::Key_S, form->cmdSearch, "&Search", "Search"},
    };
    for (const auto& [letter, button, caption, accessibleName] : keys) {
        SCOPED_TRACE(accessibleName);
        QSignalSpy clicked(button, &QPushButton::clicked);
        form->txtSearch->setFocus();
        key(letter, Qt::AltModifier);
        EXPECT_EQ(clicked.count(), 1) << "the handler ran before the key press returned";
        EXPECT_FALSE(button->isDown());
        EXPECT_EQ(button->text(), caption);
        EXPECT_EQ(button->accessibleName(), accessibleName);
        EXPECT_EQ(button->shortcut(), QKeySequence(Qt::AltModifier | letter));
        QTest::qWait(150);
        EXPECT_EQ(clicked.count(), 1) << "and no late animated click followed";
    }
}

TEST_F(KeyboardTest, AltSPressesSearchOnlyWhileItIsEnabledAndIsNeverTyped) {
    startWith({contactNamed("Ada")});
    QSignalSpy clicked(form->cmdSearch, &QPushButton::clicked);
    for (QWidget* focus : {static_cast<QWidget*>(form->txtSearch), form->txtFieldWidgets[0],
                           form->txtFieldWidgets[1]}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        const std::vector<QString> before = fieldTexts();
        key(Qt::Key_S, Qt::AltModifier);
        QTest::qWait(200);
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_TRUE(form->txtSearch->text().isEmpty());
        EXPECT_EQ(fieldTexts(), before);
    }
    EXPECT_FALSE(qobject_cast<QLineEdit*>(form->txtFieldWidgets[0])->isModified());

    form->cmdSearch->setEnabled(true);
    form->txtSearch->setFocus();
    key(Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return clicked.count() == 1; }));
}

TEST_F(KeyboardTest, AnAltLetterThatNoButtonOwnsTypesNothing) {
    startWith({contactNamed("Ada")});
    for (QWidget* focus : {static_cast<QWidget*>(form->txtSearch), form->txtFieldWidgets[0],
                           form->txtFieldWidgets[7]}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        const std::vector<QString> before = fieldTexts();
        for (Qt::Key letter : {Qt::Key_X, Qt::Key_N, Qt::Key_Q}) key(letter, Qt::AltModifier);
        EXPECT_EQ(fieldTexts(), before);
        EXPECT_TRUE(form->txtSearch->text().isEmpty());
    }
    // Plain letters are still typed.
    form->txtFieldWidgets[0]->setFocus();
    key(Qt::Key_End);
    key(Qt::Key_X);
    EXPECT_EQ(fieldText(0), "Adax");
}

TEST_F(KeyboardTest, EnterPressesNoButtonAndStartsANewLineOnlyInTheMultiLineBoxes) {
    startWith({contactNamed("Ada")});
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QPushButton* button : form->findChildren<QPushButton*>())
        spies.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    for (int i = 0; i < kFieldCount; ++i) {
        SCOPED_TRACE(i);
        form->txtFieldWidgets[static_cast<std::size_t>(i)]->setFocus();
        key(Qt::Key_End);
        key(Qt::Key_Return);
        const bool multiLine = i == 1 || i == 7;
        EXPECT_EQ(fieldText(i).endsWith('\n'), multiLine) << fieldText(i).toStdString();
    }
    QTest::qWait(200);
    for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonAsSpaceDoes) {
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    form->cmdFirst->setEnabled(true);
    form->cmdPrevious->setEnabled(true);
    form->cmdSearch->setEnabled(true);
    struct Press {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    };
    const std::vector<Press> presses = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, 1},
        {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, 0},
        {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, 0},
    };
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        for (const Press& press : presses) {
            SCOPED_TRACE(button->objectName().toStdString() + ", " + press.what);
            // Each handler leaves the focus where it likes; the button gets it back.
            form->cmdFirst->setEnabled(true);
            form->cmdPrevious->setEnabled(true);
            form->cmdNext->setEnabled(true);
            form->cmdLast->setEnabled(true);
            form->cmdSearch->setEnabled(true);
            button->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), button);
            QSignalSpy clicked(button, &QPushButton::clicked);
            key(press.key, press.modifiers);
            EXPECT_EQ(clicked.count(), press.clicks);
            QTest::qWait(20);
            EXPECT_EQ(clicked.count(), press.clicks) << "and no late click followed";
            EXPECT_FALSE(button->isDown());
        }
    }

    // What the press does is the button's handler: Next moves on.
    clickOn(form->cmdFirst);
    form->cmdNext->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(fieldText(0), "Bob");
    // A key held down clicks once.
    form->cmdPrevious->setFocus(Qt::TabFocusReason);
    QSignalSpy previous(form->cmdPrevious, &QPushButton::clicked);
    QTest::keyPress(form->windowHandle(), Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        QTest::simulateEvent(form->windowHandle(), true, Qt::Key_Return, Qt::NoModifier,
                             QStringLiteral("\r"), true);
    QTest::keyRelease(form->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(previous.count(), 1);
}

TEST_F(KeyboardTest, EnterInTheSearchBoxSearchesAndPressesNoButton) {
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QPushButton* button : form->findChildren<QPushButton*>())
        spies.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    form->txtSearch->setFocus();
    typeText(QStringLiteral("bob"));
    key(Qt::Key_Return);
    EXPECT_EQ(fieldText(0), "Bob");
    EXPECT_EQ(status(), "Data Found");
    for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0);
}

TEST_F(KeyboardTest, TheSearchListTakesNoTextATypedLetterPicksAnItem) {
    startWith({contactNamed("Ada")});
    form->cmbSearchBy->setFocus();
    key(Qt::Key_J);
    EXPECT_EQ(form->cmbSearchBy->currentText(), "Joining Date");
    key(Qt::Key_Z);
    EXPECT_EQ(form->cmbSearchBy->currentText(), "Joining Date");
    EXPECT_EQ(form->cmbSearchBy->count(), 6);
}

}  // namespace
}  // namespace varnolet::testing
