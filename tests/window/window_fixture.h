// SPDX-License-Identifier: MIT
#pragma once
// A started main window over a temporary program directory, with every message box
// answered from a script and recorded, and "end at once" recorded instead of done.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The widgets and Qt Test, which every window test drives.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QTest>

#include "tests/support/temp_database.h"
#include "window/frm_table1.h"
#include "window/toolkit.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace varnolet::testing {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    // Makes the database with these rows, then builds, wires and starts the window.
    void startWith(const std::vector<ContactRow>& rows);
    // Builds and wires the window without starting it.
    void build();
    // Starts the window built by build() and waits until it is active.
    void start();

    [[nodiscard]] QWidget* control(const QString& name) const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] QString fieldText(int index) const;
    [[nodiscard]] std::vector<QString> fieldTexts() const;

    // Real mouse and key events through the window, as the platform sends them.
    void moveTo(QWidget* widget, QPoint local) const;
    void moveTo(QWidget* widget) const;
    void pressAt(QWidget* widget) const;
    void releaseAt(QWidget* widget) const;
    void clickOn(QWidget* widget) const;
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    void typeText(const QString& text) const;

    TempProgramDir dir;
    std::unique_ptr<frmTable1> form;
    // Answers for the next boxes; a box with no scripted answer gets OK, or No when it asks.
    std::deque<int> answers;
    std::vector<toolkit::MessageBoxRequest> boxes;
    int ends = 0;
    // Whether the window was visible when each box was asked.
    std::vector<bool> visibleAtBox;
};

// The farewell message's text for the contact addresses this build was given.
QString expectedFarewell();

// Waits (events running) until `condition` holds or a few seconds have passed.
bool waitUntil(const std::function<bool()>& condition);

}  // namespace varnolet::testing
