// SPDX-License-Identifier: MIT
// The real message boxes: what the user sees and presses, with no scripted answer.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "tests/window/window_fixture.h"

namespace varnolet::testing {
namespace {

struct SeenBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
    QWidget* parent = nullptr;
    QPoint centre;
};

// Answers the next real boxes as they come up: records each, then presses its button
// (or the key) given for it.
class BoxDriver {
  public:
    struct Press {
        QMessageBox::StandardButton button = QMessageBox::NoButton;  // NoButton: press a key
        Qt::Key key = Qt::Key_Return;
    };

    explicit BoxDriver(std::vector<Press> presses) : presses_(std::move(presses)) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
        timer_.start(10);
    }

    std::vector<SeenBox> seen;

  private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last_ || seen.size() >= presses_.size()) return;
        last_ = box;
        SeenBox record{box->text(),           box->windowTitle(),
                       box->icon(),           box->standardButtons(),
                       QMessageBox::NoButton, box->textFormat(),
                       box->parentWidget(),   box->geometry().center()};
        if (box->defaultButton()) record.defaultButton = box->standardButton(box->defaultButton());
        const Press press = presses_.at(seen.size());
        seen.push_back(record);
        if (press.button != QMessageBox::NoButton)
            box->button(press.button)->click();
        else
            QTest::keyClick(box, press.key);
    }

    std::vector<Press> presses_;
    QTimer timer_;
    QMessageBox* last_ = nullptr;
};

class RealBoxTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        toolkit::seam().answer = {};
    }
};

TEST_F(RealBoxTest, ExitQuestionAnsweredNoLeavesTheWindowOpen) {
    startWith({contactNamed("Ada")});
    BoxDriver driver(std::vector<BoxDriver::Press>{{QMessageBox::No}});
    QTest::mouseClick(form->cmdClose, Qt::LeftButton);
    ASSERT_EQ(driver.seen.size(), 1U);
    EXPECT_EQ(driver.seen[0].text, "Do You want to Exit?");
    EXPECT_EQ(driver.seen[0].title, "Exit");
    EXPECT_EQ(driver.seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(driver.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(driver.seen[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(RealBoxTest, EnterTakesTheDefaultYesAndAnyWayOfClosingTheFarewellEnds) {
    startWith({contactNamed("Ada")});
    const std::vector<std::pair<const char*, BoxDriver::Press>> closings = {
        {"OK button", {QMessageBox::Ok, Qt::Key_Return}},
        {"Enter", {QMessageBox::NoButton, Qt::Key_Return}},
        {"Escape", {QMessageBox::NoButton, Qt::Key_Escape}},
    };
    for (const auto& [what, closing] : closings) {
        SCOPED_TRACE(what);
        ends = 0;
        BoxDriver driver(
            std::vector<BoxDriver::Press>{{QMessageBox::NoButton, Qt::Key_Return}, closing});
        QTest::mouseClick(form->cmdClose, Qt::LeftButton);
        ASSERT_EQ(driver.seen.size(), 2U);
        EXPECT_EQ(driver.seen[0].title, "Exit");
        EXPECT_EQ(driver.seen[1].text, expectedFarewell());
        EXPECT_EQ(driver.seen[1].title, "Thank You");
        EXPECT_EQ(driver.seen[1].icon, QMessageBox::Information);
        EXPECT_EQ(driver.seen[1].buttons, QMessageBox::Ok);
        EXPECT_EQ(driver.seen[1].format, Qt::PlainText);
        EXPECT_EQ(ends, 1);
    }
}

TEST_F(RealBoxTest, ABoxThatFollowsAnotherOpensOverTheWindow) {
    struct Case {
        const char* what;
        QPushButton* frmTable1::*button;
        std::function<void(TempProgramDir&)> before;
    };
    const std::vector<Case> cases = {
        {"the farewell after the exit question", &frmTable1::cmdClose, [](TempProgramDir&) {}},
        {"an error after the Delete question", &frmTable1::cmdDelete,
         [](TempProgramDir& d) { d.exec("DELETE FROM Table1"); }},
    };
    startWith({contactNamed("Ada"), contactNamed("Bob")});
    for (const Case& boxCase : cases) {
        SCOPED_TRACE(boxCase.what);
        boxCase.before(dir);
        BoxDriver driver(std::vector<BoxDriver::Press>{{QMessageBox::Yes}, {QMessageBox::Ok}});
        QTest::mouseClick(form.get()->*boxCase.button, Qt::LeftButton);
        ASSERT_EQ(driver.seen.size(), 2U);
        const QPoint windowCentre = form->geometry().center();
        for (const SeenBox& seen : driver.seen) {
            SCOPED_TRACE(seen.text.toStdString());
            EXPECT_EQ(seen.parent, form.get());
            EXPECT_LE((seen.centre - windowCentre).manhattanLength(), 40)
                << "box centre " << seen.centre.x() << "," << seen.centre.y() << ", window centre "
                << windowCentre.x() << "," << windowCentre.y();
        }
    }
}

TEST_F(RealBoxTest, OpenFailureBoxHasTheProgramsTitleAndNoIcon) {
    VARNOLET_FILE_ONLY("a missing file");
    BoxDriver driver(std::vector<BoxDriver::Press>{{QMessageBox::Ok}});
    build();
    start();
    ASSERT_EQ(driver.seen.size(), 1U);
    EXPECT_EQ(driver.seen[0].title, "Varnolet");
    EXPECT_EQ(driver.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(driver.seen[0].buttons, QMessageBox::Ok);
    EXPECT_TRUE(driver.seen[0].text.contains("varnolet.mdb"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(RealBoxTest, LoadErrorBoxIsCriticalAndTitledError) {
    dir.createContacts({contactNamed("Ada")});
    BoxDriver driver(std::vector<BoxDriver::Press>{{QMessageBox::Ok}});
    build();
    form->cmbSearchBy->clear();
    start();
    ASSERT_EQ(driver.seen.size(), 1U);
    EXPECT_EQ(driver.seen[0].text, "The list has no item \"Name\".");
    EXPECT_EQ(driver.seen[0].title, "Error");
    EXPECT_EQ(driver.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(driver.seen[0].buttons, QMessageBox::Ok);
    EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace varnolet::testing
