// SPDX-License-Identifier: MIT
// What a screen reader or an automation tool sees: the controls found by their accessible
// names alone, pressed through their actions, read through their texts.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>

#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

// The first object below `root` with this name (or, for the status line, description).
QAccessibleInterface* find(QAccessibleInterface* root, const QString& name,
                           QAccessible::Text text = QAccessible::Name) {
    if (root == nullptr) return nullptr;
    if (root->text(text) == name) return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = find(root->child(i), name, text)) return found;
    return nullptr;
}

class AccessibilityTest : public WindowTest {
  protected:
    QAccessibleInterface* control(const QString& name) {
        QAccessibleInterface* found = find(QAccessible::queryAccessibleInterface(form.get()), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void press(const QString& name) {
        QAccessibleInterface* button = control(name);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->actionInterface(), nullptr);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QString value(const QString& name) { return control(name)->text(QAccessible::Value); }
    QString statusLine() {
        QAccessibleInterface* status = find(QAccessible::queryAccessibleInterface(form.get()),
                                            QStringLiteral("Status"), QAccessible::Description);
        EXPECT_NE(status, nullptr);
        return status != nullptr ? status->text(QAccessible::Name) : QString();
    }
};

TEST_F(AccessibilityTest, BrowsingSearchingAndDeletingByAccessibleNames) {
    startWith({contactNamed("Ann"), contactNamed("Bob"), contactNamed("Cy")});
    EXPECT_EQ(value("Name"), "Ann");
    // A press action clicks the way an access key does, a moment later.
    press("Next");
    ASSERT_TRUE(waitUntil([&] { return value("Name") == "Bob"; }));
    EXPECT_EQ(value("E-mail"), "Bob@example.org");

    QAccessibleInterface* search = control("Search text");
    ASSERT_NE(search->editableTextInterface(), nullptr);
    search->editableTextInterface()->insertText(0, QStringLiteral("cy"));
    press("Search");
    ASSERT_TRUE(waitUntil([&] { return statusLine() == "Data Found"; }));
    EXPECT_EQ(value("Name"), "Cy");

    answers = {toolkit::kAnswerYes};
    press("Delete");
    ASSERT_TRUE(waitUntil([&] { return statusLine() == "Cy Data was Deleted."; }));
    EXPECT_EQ(value("Name"), "Bob");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Ann", "Bob"}));
}

}  // namespace
}  // namespace varnolet::testing
