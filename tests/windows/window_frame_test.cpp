// SPDX-License-Identifier: MIT
// The window's frame as Windows itself sees it, through the real Windows platform of Qt (not
// the offscreen one of the other window tests): a dialog frame that offers no sizing border
// and no maximise or minimise box, only the system menu and the close box.
#include <windows.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/wiring.h"
#include "tests/support/temp_database.h"
#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace varnolet::testing {
namespace {

class WindowFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.createContacts({contactNamed("Ada")});
        toolkit::seam().programDirectory = dir.path();
        toolkit::seam().answer = [this](const toolkit::MessageBoxRequest&) {
            ++boxes;
            return toolkit::kAnswerNo;
        };
        form = std::make_unique<frmTable1>();
        wireHandlers(*form);
        form->start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        window = reinterpret_cast<HWND>(form->winId());
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        form.reset();
        toolkit::seam() = {};
    }

    TempProgramDir dir;
    std::unique_ptr<frmTable1> form;
    HWND window = nullptr;
    int boxes = 0;
};

TEST_F(WindowFrameTest, TheStyleHasNoSizingBorderAndNoMaximiseOrMinimiseBox) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & WS_THICKFRAME, 0U) << std::hex << style;
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0U) << std::hex << style;
    EXPECT_EQ(style & WS_MINIMIZEBOX, 0U) << std::hex << style;
    EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION)) << std::hex << style;
    EXPECT_NE(style & WS_SYSMENU, 0U) << std::hex << style;
    EXPECT_EQ(boxes, 0);
}

// Where a sizing border would be, the frame answers that it is a plain border: the pointer
// there offers no resizing.
TEST_F(WindowFrameTest, TheEdgesOfTheFrameOfferNoResizing) {
    RECT frame{};
    ASSERT_TRUE(GetWindowRect(window, &frame));
    const LONG middleX = (frame.left + frame.right) / 2;
    const LONG middleY = (frame.top + frame.bottom) / 2;
    const struct {
        const char* edge;
        LONG x, y;
    } edges[] = {
        {"left", frame.left, middleY},
        {"right", frame.right - 1, middleY},
        {"bottom", middleX, frame.bottom - 1},
        {"top", middleX, frame.top},
        {"bottom right", frame.right - 1, frame.bottom - 1},
        {"top left", frame.left, frame.top},
    };
    for (const auto& edge : edges) {
        const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(edge.x, edge.y));
        EXPECT_TRUE(hit < HTSIZEFIRST || hit > HTSIZELAST) << edge.edge << ": " << hit;
    }
}

}  // namespace
}  // namespace varnolet::testing

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // The real Windows platform, whatever the other tests run on.
    qputenv("QT_QPA_PLATFORM", "windows");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
