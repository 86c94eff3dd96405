// SPDX-License-Identifier: MIT
// The window and its controls as built: places, sizes, captions, fonts, containers,
// names for screen readers and the Qt settings that the behaviour depends on.
#include <limits>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

using LayoutTest = WindowTest;

enum class Face { Window, Regular, Navigation, Title };

struct ControlCase {
    const char* name;
    const char* parent;
    QRect geometry;  // in pixels: twips / 15
    const char* caption;
    Face face;
};

// Captions are checked for buttons and labels; boxes start with the data.
const std::vector<ControlCase> kControls = {
    {"Label1", "frmTable1", {0, -12, 661, 65}, "VARNOLET", Face::Title},
    {"lblLabels_0", "frmTable1", {4, 68, 89, 17}, "Name:", Face::Regular},
    {"lblLabels_1", "frmTable1", {4, 89, 89, 17}, "Address:", Face::Regular},
    {"lblLabels_2", "frmTable1", {4, 171, 89, 17}, "Birthday:", Face::Regular},
    {"lblLabels_3", "frmTable1", {4, 192, 89, 17}, "E-mail:", Face::Regular},
    {"lblLabels_4", "frmTable1", {4, 213, 89, 17}, "Joining Date:", Face::Regular},
    {"lblLabels_5", "frmTable1", {336, 67, 93, 17}, "Mobile:", Face::Regular},
    {"lblLabels_6", "frmTable1", {336, 88, 93, 17}, "Phone Number:", Face::Regular},
    {"lblLabels_7", "frmTable1", {336, 109, 93, 17}, "Notes:", Face::Regular},
    {"txtFields_0", "frmTable1", {100, 68, 225, 19}, nullptr, Face::Regular},
    {"txtFields_1", "frmTable1", {100, 89, 225, 79}, nullptr, Face::Regular},
    {"txtFields_2", "frmTable1", {100, 171, 225, 19}, nullptr, Face::Regular},
    {"txtFields_3", "frmTable1", {100, 192, 225, 19}, nullptr, Face::Regular},
    {"txtFields_4", "frmTable1", {100, 213, 225, 19}, nullptr, Face::Regular},
    {"txtFields_5", "frmTable1", {436, 67, 225, 19}, nullptr, Face::Regular},
    {"txtFields_6", "frmTable1", {436, 88, 225, 19}, nullptr, Face::Regular},
    {"txtFields_7", "frmTable1", {436, 109, 225, 123}, nullptr, Face::Regular},
    {"Frame1", "frmTable1", {4, 236, 657, 49}, "", Face::Regular},
    {"Frame2", "frmTable1", {4, 276, 657, 49}, "", Face::Regular},
    {"Frame3", "frmTable1", {4, 316, 657, 33}, "", Face::Regular},
    {"cmdAdd", "Frame1", {8, 12, 85, 32}, "&Add", Face::Window},
    {"cmdUpdate", "Frame1", {93, 12, 85, 32}, "&Update", Face::Window},
    {"cmdDelete", "Frame1", {178, 12, 85, 32}, "&Delete", Face::Window},
    {"cmdRefresh", "Frame1", {263, 12, 85, 32}, "&Refresh", Face::Window},
    {"cmdClose", "Frame1", {348, 12, 85, 32}, "&Close", Face::Window},
    {"Frame4", "Frame1", {444, 0, 213, 49}, "", Face::Window},
    {"cmdFirst", "Frame4", {8, 12, 49, 32}, "<<", Face::Navigation},
    {"cmdPrevious", "Frame4", {57, 12, 49, 32}, "<", Face::Navigation},
    {"cmdNext", "Frame4", {106, 12, 49, 32}, ">", Face::Navigation},
    {"cmdLast", "Frame4", {155, 12, 49, 32}, ">>", Face::Navigation},
    {"cmdSearch", "Frame2", {8, 14, 69, 29}, "&Search", Face::Window},
    {"txtSearch", "Frame2", {80, 18, 273, 21}, "", Face::Window},
    {"cmbSearchBy", "Frame2", {424, 18, 225, 21}, nullptr, Face::Window},
    {"lblStatus", "Frame3", {64, 12, 585, 17}, "", Face::Window},
};

// Auto-size labels: placed as given, sized to their caption in the font at hand.
const std::vector<ControlCase> kAutoSizeLabels = {
    {"Label2", "Frame2", {360, 22, 59, 13}, "Search By", Face::Window},
    {"Label3", "Frame3", {8, 12, 45, 13}, "Status :", Face::Window},
};

void expectFace(const QFont& font, Face face) {
    const bool title = face == Face::Title;
    EXPECT_EQ(font.family(), title ? "Arial Black" : "MS Sans Serif");
    const double points = title ? 39.75 : face == Face::Navigation ? 13.5 : 8.25;
    EXPECT_DOUBLE_EQ(font.pointSizeF(), points);
    const bool bold = face == Face::Window || face == Face::Navigation;
    EXPECT_EQ(font.weight(), bold ? QFont::Bold : QFont::Normal);
    EXPECT_FALSE(font.italic());
    EXPECT_FALSE(font.underline());
    EXPECT_FALSE(font.strikeOut());
}

QString captionOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) return frame->title();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
    return {};
}

TEST_F(LayoutTest, EveryControlHasItsPlaceSizeCaptionFontAndContainer) {
    startWith({contactNamed("Ada")});
    for (const ControlCase& expected : kControls) {
        SCOPED_TRACE(expected.name);
        QWidget* widget = control(QString::fromUtf8(expected.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), expected.parent);
        EXPECT_EQ(widget->geometry(), expected.geometry);
        if (expected.caption) {
            EXPECT_EQ(captionOf(widget), expected.caption);
        }
        expectFace(widget->font(), expected.face);
        EXPECT_TRUE(widget->isVisible());
    }
    for (const ControlCase& expected : kAutoSizeLabels) {
        SCOPED_TRACE(expected.name);
        auto* label = qobject_cast<QLabel*>(control(QString::fromUtf8(expected.name)));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parentWidget()->objectName(), expected.parent);
        EXPECT_EQ(label->pos(), expected.geometry.topLeft());
        EXPECT_EQ(label->size(), label->sizeHint());
        EXPECT_EQ(label->text(), expected.caption);
        expectFace(label->font(), expected.face);
    }
}

TEST_F(LayoutTest, WindowIsFixedTitledPlacedAndHasNoMinimiseOrMaximiseBox) {
    startWith({});
    EXPECT_EQ(form->objectName(), "frmTable1");
    // A list on a server is named in the title after the program (see server_window_test).
    if (onServer()) {
        EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Varnolet - varnolet@")));
    } else {
        EXPECT_EQ(form->windowTitle(), "Varnolet");
    }
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->windowFlags(), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                       Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_EQ(form->geometry(), QRect(73, 22, 665, 355));
    EXPECT_EQ(form->minimumSize(), QSize(665, 355));
    EXPECT_EQ(form->maximumSize(), QSize(665, 355));
    expectFace(form->font(), Face::Window);
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_FALSE(form->windowIcon().pixmap(32, 32).isNull());
}

TEST_F(LayoutTest, FontsStandInForTheWindowsFamiliesWithInstalledFaces) {
    // Qt's offscreen platform has fonts on Linux only; on Windows its font list is empty.
    if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "this platform lists no fonts";
    startWith({});
    for (QWidget* widget : {static_cast<QWidget*>(form->Label1), form->txtFieldWidgets[0],
                            static_cast<QWidget*>(form->cmdAdd)}) {
        SCOPED_TRACE(widget->objectName().toStdString());
        const QFontInfo resolved(widget->font());
        EXPECT_FALSE(resolved.family().isEmpty());
        EXPECT_EQ(resolved.pixelSize(), qRound(widget->font().pointSizeF() * 96 / 72));
    }
}

TEST_F(LayoutTest, ScreenReadersFindTheControlsByTheirNames) {
    startWith({contactNamed("Ada")});
    const std::vector<std::pair<const char*, const char*>> named = {
        {"cmdAdd", "Add"},
        {"cmdUpdate", "Update"},
        {"cmdDelete", "Delete"},
        {"cmdRefresh", "Refresh"},
        {"cmdClose", "Close"},
        {"cmdFirst", "First"},
        {"cmdPrevious", "Previous"},
        {"cmdNext", "Next"},
        {"cmdLast", "Last"},
        {"cmdSearch", "Search"},
        {"txtFields_0", "Name"},
        {"txtFields_1", "Address"},
        {"txtFields_2", "Birthday"},
        {"txtFields_3", "E-mail"},
        {"txtFields_4", "Joining Date"},
        {"txtFields_5", "Mobile"},
        {"txtFields_6", "Phone Number"},
        {"txtFields_7", "Notes"},
        {"txtSearch", "Search text"},
    };
    for (const auto& [name, accessibleName] : named) {
        SCOPED_TRACE(name);
        QWidget* widget = control(QString::fromUtf8(name));
        EXPECT_EQ(widget->accessibleName(), accessibleName);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), accessibleName);
    }
    EXPECT_EQ(form->cmbSearchBy->accessibleDescription(), "Search By");

    // The status line is read by its text, never by a fixed name, and never as markup.
    EXPECT_TRUE(form->lblStatus->accessibleName().isEmpty());
    EXPECT_EQ(form->lblStatus->accessibleDescription(), "Status");
    form->lblStatus->setText("<b>Data Found</b>");
    QAccessibleInterface* statusFace = QAccessible::queryAccessibleInterface(form->lblStatus);
    EXPECT_EQ(statusFace->text(QAccessible::Name), "<b>Data Found</b>");
    EXPECT_EQ(statusFace->text(QAccessible::Description), "Status");

    for (QLabel* label : form->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->accessibleName().isEmpty());
    }
}

TEST_F(LayoutTest, ControlNamesAreUniqueAndTheDataControlHasNoWidget) {
    startWith({});
    QStringList names;
    for (const ControlCase& expected : kControls) names << expected.name;
    for (const QString& name : names) EXPECT_EQ(form->findChildren<QWidget*>(name).size(), 1);
    EXPECT_EQ(form->findChild<QWidget*>("datPrimaryRS"), nullptr);
}

TEST_F(LayoutTest, BoxesListAndButtonsHaveTheSettingsTheirBehaviourNeeds) {
    startWith({contactNamed("Ada")});
    for (int i : {0, 2, 3, 4, 5, 6}) {
        auto* line = qobject_cast<QLineEdit*>(form->txtFieldWidgets[static_cast<std::size_t>(i)]);
        ASSERT_NE(line, nullptr) << i;
        EXPECT_EQ(line->maxLength(), std::numeric_limits<int>::max());
        EXPECT_FALSE(line->isReadOnly());
    }
    EXPECT_EQ(form->txtSearch->maxLength(), std::numeric_limits<int>::max());
    const QString huge(100000, QChar('x'));
    qobject_cast<QLineEdit*>(form->txtFieldWidgets[0])->setText(huge);
    EXPECT_EQ(fieldText(0).size(), huge.size());

    for (int i : {1, 7}) {
        auto* multi =
            qobject_cast<QPlainTextEdit*>(form->txtFieldWidgets[static_cast<std::size_t>(i)]);
        ASSERT_NE(multi, nullptr) << i;
        EXPECT_TRUE(multi->tabChangesFocus());
        EXPECT_EQ(multi->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(multi->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(multi->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        EXPECT_FALSE(multi->isReadOnly());
    }

    EXPECT_FALSE(form->cmbSearchBy->isEditable());
    QStringList items;
    for (int i = 0; i < form->cmbSearchBy->count(); ++i) items << form->cmbSearchBy->itemText(i);
    EXPECT_EQ(items, QStringList(
                         {"Name", "Birthday", "E-mail", "Joining Date", "Mobile", "Phone Number"}));

    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
    }
    for (QWidget* child : form->findChildren<QWidget*>()) {
        SCOPED_TRACE(child->objectName().toStdString());
        EXPECT_TRUE(child->testAttribute(Qt::WA_NoMousePropagation));
    }
    for (QGroupBox* frame : form->findChildren<QGroupBox*>()) {
        EXPECT_TRUE(frame->title().isEmpty());
        EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);
    }
}

}  // namespace
}  // namespace varnolet::testing
