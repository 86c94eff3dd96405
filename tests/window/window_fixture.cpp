// SPDX-License-Identifier: MIT
#include "tests/window/window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWindow>

#include "app/wiring.h"

namespace varnolet::testing {

void WindowTest::SetUp() {
    toolkit::seam().answer = [this](const toolkit::MessageBoxRequest& request) {
        boxes.push_back(request);
        visibleAtBox.push_back(form && form->isVisible());
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return request.style == toolkit::kYesNoQuestion ? toolkit::kAnswerNo : toolkit::kAnswerOk;
    };
    toolkit::seam().endAtOnce = [this] { ++ends; };
    toolkit::seam().programDirectory = dir.path();
}

void WindowTest::TearDown() {
    form.reset();
    toolkit::seam() = {};
}

void WindowTest::startWith(const std::vector<ContactRow>& rows) {
    dir.createContacts(rows);
    build();
    start();
}

void WindowTest::build() {
    form = std::make_unique<frmTable1>();
    // On the test server the window opens the list by its name, as given on the command line.
    if (onServer()) form->databaseFile = dir.listName();
    wireHandlers(*form);
}

void WindowTest::start() {
    form->start();
    // A window manager gives the activation back after a box at start-up closes; the
    // offscreen platform does not.
    if (!form->isActiveWindow()) form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

QWidget* WindowTest::control(const QString& name) const {
    auto* widget = form->findChild<QWidget*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

QString WindowTest::status() const { return form->lblStatus->text(); }

QString WindowTest::fieldText(int index) const {
    QWidget* box = form->txtFieldWidgets.at(static_cast<std::size_t>(index));
    if (auto* line = qobject_cast<QLineEdit*>(box)) return line->text();
    return qobject_cast<QPlainTextEdit*>(box)->toPlainText();
}

std::vector<QString> WindowTest::fieldTexts() const {
    std::vector<QString> texts;
    texts.reserve(kFieldCount);
    for (int i = 0; i < kFieldCount; ++i) texts.push_back(fieldText(i));
    return texts;
}

void WindowTest::moveTo(QWidget* widget, QPoint local) const {
    QTest::mouseMove(form->windowHandle(), widget->mapTo(form.get(), local));
}

void WindowTest::moveTo(QWidget* widget) const { moveTo(widget, widget->rect().center()); }

void WindowTest::pressAt(QWidget* widget) const {
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(form.get(), widget->rect().center()));
}

void WindowTest::releaseAt(QWidget* widget) const {
    QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {},
                        widget->mapTo(form.get(), widget->rect().center()));
}

void WindowTest::clickOn(QWidget* widget) const {
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(form.get(), widget->rect().center()));
}

void WindowTest::key(int keyCode, Qt::KeyboardModifiers modifiers) const {
    QTest::keyClick(form->windowHandle(), static_cast<Qt::Key>(keyCode), modifiers);
}

void WindowTest::typeText(const QString& text) const {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // QTest's own typing knows ASCII only; other letters go as the key events a keyboard
    // layout would give for them.
    for (const QChar letter : text) {
        if (letter.unicode() < 0x80) {
            QTest::keyClick(focused, letter.toLatin1());
        } else {
            const auto code = static_cast<Qt::Key>(letter.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Click, focused, code, QString(letter), Qt::NoModifier);
        }
    }
}

QString expectedFarewell() {
    return QStringLiteral("If any bug found please mail to me.\n\nemail: ") +
           QString::fromUtf8(VARNOLET_CONTACT_EMAIL) + QStringLiteral(" and\nweb address : ") +
           QString::fromUtf8(VARNOLET_CONTACT_WEB) + QStringLiteral("\n\nThank You");
}

bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

}  // namespace varnolet::testing
