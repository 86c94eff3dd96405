// SPDX-License-Identifier: MIT
#include "window/hints.h"

#include <utility>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace varnolet {
namespace {

void showHint(frmTable1& form, const char* text) {
    form.lblStatus->setText(QString::fromUtf8(text));
}

using MouseMoveHandler = void (*)(frmTable1&, int, int, float, float);

// The toolkit's mouse-move arguments: buttons 1 left, 2 right, 4 middle; shift keys
// 1 Shift, 2 Ctrl, 4 Alt; the place in twips.
struct MouseMoveArguments {
    int button = 0;
    int shift = 0;
    float x = 0;
    float y = 0;
};

MouseMoveArguments argumentsOf(const QMouseEvent& event) {
    MouseMoveArguments arguments;
    const Qt::MouseButtons buttons = event.buttons();
    if (buttons & Qt::LeftButton) arguments.button |= 1;
    if (buttons & Qt::RightButton) arguments.button |= 2;
    if (buttons & Qt::MiddleButton) arguments.button |= 4;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::ShiftModifier) arguments.shift |= 1;
    if (modifiers & Qt::ControlModifier) arguments.shift |= 2;
    if (modifiers & Qt::AltModifier) arguments.shift |= 4;
    constexpr float kTwipsPerPixel = 15;
    arguments.x = static_cast<float>(event.position().x()) * kTwipsPerPixel;
    arguments.y = static_cast<float>(event.position().y()) * kTwipsPerPixel;
    return arguments;
}

void run(frmTable1& form, MouseMoveHandler handler, const QMouseEvent& event) {
    const MouseMoveArguments arguments = argumentsOf(event);
    toolkit::RunHandler(
        [&] { handler(form, arguments.button, arguments.shift, arguments.x, arguments.y); });
}

class HintFilter : public QObject {
  public:
    HintFilter(frmTable1& form, std::vector<std::pair<QWidget*, MouseMoveHandler>> sources)
        : QObject(&form), form_(form), sources_(std::move(sources)) {
        for (const auto& [widget, handler] : sources_) {
            widget->setMouseTracking(true);
            widget->installEventFilter(this);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseMove) return QObject::eventFilter(watched, event);
        for (const auto& [widget, handler] : sources_) {
            // Qt shows a disabled control its moves too, before refusing them.
            if (widget == watched && widget->isEnabled())
                run(form_, handler, *static_cast<QMouseEvent*>(event));
        }
        return false;
    }

  private:
    frmTable1& form_;
    std::vector<std::pair<QWidget*, MouseMoveHandler>> sources_;
};

}  // namespace

void cmdAdd_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Click Add To 'Add New Data'.");
}

void cmdUpdate_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Click Update to Modify and Save Data.");
}

void cmdDelete_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Click Delete to 'Delete Data'.");
}

void cmdRefresh_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/,
                          float /*y*/) {
    showHint(form, "Click Refresh to View First Data.");
}

void cmdClose_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Click Close to Exit.");
}

void cmdFirst_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Click First to View First Data.");
}

void cmdPrevious_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/,
                           float /*y*/) {
    showHint(form, "Click Previous to View Previous Data.");
}

void cmdNext_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Click Next to View Next Data.");
}

void cmdLast_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Click Last to View Last Data.");
}

void cmdSearch_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Click Search to View Spacific Data.");
}

void txtSearch_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Enter your Topic to Search Data.");
}

void Form_MouseMove(frmTable1& form, int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
    showHint(form, "Mouse Move to get Help.");
}

void installHints(frmTable1& form) {
    form.setMouseTracking(true);
    new HintFilter(form, {{form.cmdAdd, cmdAdd_MouseMove},
                          {form.cmdUpdate, cmdUpdate_MouseMove},
                          {form.cmdDelete, cmdDelete_MouseMove},
                          {form.cmdRefresh, cmdRefresh_MouseMove},
                          {form.cmdClose, cmdClose_MouseMove},
                          {form.cmdFirst, cmdFirst_MouseMove},
                          {form.cmdPrevious, cmdPrevious_MouseMove},
                          {form.cmdNext, cmdNext_MouseMove},
                          {form.cmdLast, cmdLast_MouseMove},
                          {form.cmdSearch, cmdSearch_MouseMove},
                          {form.txtSearch, txtSearch_MouseMove}});
}

void frmTable1::mouseMoveEvent(QMouseEvent* event) {
    // Only moves over the window itself arrive here: no child passes its moves on.
    run(*this, Form_MouseMove, *event);
}

}  // namespace varnolet
