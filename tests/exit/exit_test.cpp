// SPDX-License-Identifier: MIT
// Leaving the program: the Close button and every close request ask once; No changes
// nothing, Yes shows the farewell and ends at once without saving.
#include <cstdlib>
#include <iostream>

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "exit/exit.h"
#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

using ExitTest = WindowTest;

struct Attempt {
    const char* what;
    std::function<void(WindowTest&)> ask;
};

// Every way of asking for the end. QWindow::close is the window system's close request
// (the close box, the system menu, Alt+F4); the handler does not look at the reason.
const std::vector<Attempt> kAttempts = {
    {"Close button clicked", [](WindowTest& test) { test.clickOn(test.form->cmdClose); }},
    {"Close button's access key",
     [](WindowTest& test) {
         test.key(Qt::Key_C, Qt::AltModifier);
         QTest::qWait(200);
     }},
    {"window system close request", [](WindowTest& test) { test.form->windowHandle()->close(); }},
    {"QWidget::close", [](WindowTest& test) { EXPECT_FALSE(test.form->close()); }},
};

const toolkit::MessageBoxRequest kQuestion{"Do You want to Exit?", toolkit::kYesNoQuestion, "Exit"};

void expectBox(const toolkit::MessageBoxRequest& actual,
               const toolkit::MessageBoxRequest& expected) {
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.style, expected.style);
    EXPECT_EQ(actual.title, expected.title);
}

TEST_F(ExitTest, AnsweredNoNothingChangesAndTheWindowStaysOpen) {
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    for (const Attempt& attempt : kAttempts) {
        SCOPED_TRACE(attempt.what);
        boxes.clear();
        // The pointer rests on Close already, so clicking it writes no new hint.
        moveTo(form->cmdClose);
        form->lblStatus->setText("before");
        form->txtFieldWidgets[0]->setFocus();
        const std::vector<QString> fields = fieldTexts();
        answers = {toolkit::kAnswerNo};
        attempt.ask(*this);
        ASSERT_EQ(boxes.size(), 1U);
        expectBox(boxes[0], kQuestion);
        EXPECT_EQ(ends, 0);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(status(), "before");
        EXPECT_EQ(fieldTexts(), fields);
        EXPECT_TRUE(form->cmdNext->isEnabled());
        EXPECT_FALSE(form->cmdPrevious->isEnabled());
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ada", "Bob"}));
}

TEST_F(ExitTest, AnsweredYesTheFarewellFollowsThenTheEndAndTheQuestionIsAskedOnce) {
    startWith({contactNamed("Ada")});
    for (const Attempt& attempt : kAttempts) {
        SCOPED_TRACE(attempt.what);
        boxes.clear();
        ends = 0;
        answers = {toolkit::kAnswerYes, toolkit::kAnswerOk};
        attempt.ask(*this);
        QTest::qWait(50);
        ASSERT_EQ(boxes.size(), 2U);
        expectBox(boxes[0], kQuestion);
        expectBox(boxes[1], {expectedFarewell(), toolkit::kInformation, "Thank You"});
        EXPECT_EQ(ends, 1);
    }
}

TEST_F(ExitTest, FarewellIsSixLinesJoinedWithBareLineFeeds) {
    startWith({});
    answers = {toolkit::kAnswerYes, toolkit::kAnswerOk};
    clickOn(form->cmdClose);
    ASSERT_EQ(boxes.size(), 2U);
    const QString farewell = boxes[1].text;
    const QStringList lines = farewell.split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "If any bug found please mail to me.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "email: " + QString::fromUtf8(VARNOLET_CONTACT_EMAIL) + " and");
    EXPECT_EQ(lines[3], "web address : " + QString::fromUtf8(VARNOLET_CONTACT_WEB));
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Thank You");
    EXPECT_FALSE(farewell.contains('\r'));
}

TEST_F(ExitTest, TheCloseRequestIsRefusedBeforeTheQuestionIsAsked) {
    startWith({contactNamed("Ada")});
    bool acceptedWhileAsking = true;
    QCloseEvent event;
    event.accept();
    // The event as the handler's first step leaves it, seen from the question.
    toolkit::seam().answer = [&](const toolkit::MessageBoxRequest& request) {
        boxes.push_back(request);
        acceptedWhileAsking = event.isAccepted();
        return toolkit::kAnswerNo;
    };
    QCoreApplication::sendEvent(form.get(), &event);
    EXPECT_FALSE(acceptedWhileAsking);
    EXPECT_FALSE(event.isAccepted());
    ASSERT_EQ(boxes.size(), 1U);
    int cancel = 0;
    answers = {toolkit::kAnswerNo};
    Form_QueryUnload(*form, cancel);
    EXPECT_EQ(cancel, 1);
}

// The real end: the process stops with the farewell as the last thing shown, asks no
// second question and saves nothing, not even a contact begun with Add.
TEST_F(ExitTest, EndingForRealStopsTheProcessAndSavesNothing) {
    GTEST_FLAG_SET(death_test_style, "fast");
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    const std::string before = dir.bytes();
    const auto endForReal = [](const std::function<void()>& ask) {
        toolkit::seam().endAtOnce = {};
        toolkit::seam().answer = [](const toolkit::MessageBoxRequest& request) {
            std::cerr << "box:" << request.title.toStdString() << ' ' << std::flush;
            return request.style == toolkit::kYesNoQuestion ? toolkit::kAnswerYes
                                                            : toolkit::kAnswerOk;
        };
        ask();
        // Only reached if the program did not end.
        std::exit(3);
    };
    EXPECT_EXIT(endForReal([this] { clickOn(form->cmdClose); }), ::testing::ExitedWithCode(0),
                "box:Exit box:Thank You $");
    EXPECT_EXIT(endForReal([this] { form->windowHandle()->close(); }), ::testing::ExitedWithCode(0),
                "box:Exit box:Thank You $");
    EXPECT_EXIT(endForReal([this] {
                    clickOn(form->cmdAdd);
                    form->txtFieldWidgets[0]->setFocus();
                    typeText("Pending");
                    clickOn(form->cmdClose);
                }),
                ::testing::ExitedWithCode(0), "box:Exit box:Thank You $");
    EXPECT_EQ(dir.bytes(), before);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ada", "Bob"}));
}

TEST_F(ExitTest, EndingWhileANewContactIsPendingSavesNothing) {
    startWith({contactNamed("Ada")});
    const std::string before = dir.bytes();
    clickOn(form->cmdAdd);
    form->txtFieldWidgets[0]->setFocus();
    typeText("Pending");
    answers = {toolkit::kAnswerYes, toolkit::kAnswerOk};
    clickOn(form->cmdClose);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(dir.bytes(), before);
    form.reset();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ada"}));
}

}  // namespace
}  // namespace varnolet::testing
