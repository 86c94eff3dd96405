// SPDX-License-Identifier: MIT
// Under a German locale: the standard buttons of the real message boxes come from Qt's
// own translations, while the program's own texts stay as they are.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include "app/startup.h"
#include "window/toolkit.h"

namespace varnolet::testing {
namespace {

struct SeenButtons {
    QString text;
    QString yes;
    QString no;
    QString ok;
};

// Shows the box through the toolkit's function, reads it as the user sees it, and presses
// the button given.
int showAndPress(const QString& text, int style, QMessageBox::StandardButton press,
                 SeenButtons& seen) {
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer.stop();
        seen.text = box->text();
        if (QAbstractButton* button = box->button(QMessageBox::Yes)) seen.yes = button->text();
        if (QAbstractButton* button = box->button(QMessageBox::No)) seen.no = button->text();
        if (QAbstractButton* button = box->button(QMessageBox::Ok)) seen.ok = button->text();
        box->button(press)->click();
    });
    timer.start(10);
    return toolkit::MsgBox(text, style);
}

TEST(GermanButtonsTest, YesNoBoxesSayJaAndNein) {
    // The Windows build of Qt made for the tests carries no translations (the packages do).
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qtbase_de.qm")))
        GTEST_SKIP() << "no Qt translations here";
    ASSERT_EQ(QLocale().language(), QLocale::German);
    loadQtTranslations(*QCoreApplication::instance());

    SeenButtons seen;
    EXPECT_EQ(showAndPress(QStringLiteral("Do You want to Exit?"), toolkit::kYesNoQuestion,
                           QMessageBox::No, seen),
              toolkit::kAnswerNo);
    EXPECT_EQ(seen.text, "Do You want to Exit?");
    EXPECT_EQ(seen.yes, "&Ja");
    EXPECT_EQ(seen.no, "&Nein");

    SeenButtons again;
    EXPECT_EQ(showAndPress(QStringLiteral("Do You want to Exit?"), toolkit::kYesNoQuestion,
                           QMessageBox::Yes, again),
              toolkit::kAnswerYes);
    EXPECT_EQ(again.yes, "&Ja");

    SeenButtons ok;
    EXPECT_EQ(
        showAndPress(QStringLiteral("No current record."), toolkit::kOkOnly, QMessageBox::Ok, ok),
        toolkit::kAnswerOk);
    EXPECT_EQ(ok.text, "No current record.");
    EXPECT_EQ(ok.ok, "OK");  // untranslated, Qt says "&OK"
}

}  // namespace
}  // namespace varnolet::testing

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // A user's German session, set before Qt reads the locale.
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANGUAGE", "de");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
