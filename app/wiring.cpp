// SPDX-License-Identifier: MIT
// Every link from an event of the window to its handler, each through the error boundary.
#include "app/wiring.h"

#include <utility>
#include <vector>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "browse/navigation.h"
#include "browse/search.h"
#include "edit/editing.h"
#include "exit/exit.h"
#include "hints/hints.h"
#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace varnolet {
namespace {

using ClickHandler = void (*)(frmTable1&);
using MouseMoveHandler = void (*)(frmTable1&, int, int, float, float);

void wireClick(frmTable1& form, QPushButton* button, ClickHandler handler) {
    QObject::connect(button, &QPushButton::clicked, &form,
                     [&form, handler] { toolkit::RunHandler([&] { handler(form); }); });
}

// The character code of a key that types a character; 0 for keys that type none (arrows,
// function keys, access keys). Tab moves the focus and types nothing here. Enter types 13
// and Ctrl+Enter the line feed 10; with Alt it types nothing.
int characterCode(const QKeyEvent& key) {
    if (key.modifiers() & Qt::AltModifier) return 0;
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        return (key.modifiers() & Qt::ControlModifier) ? 10 : 13;
    if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) return 0;
    const QString text = key.text();
    if (text.isEmpty()) return 0;
    return text.front().unicode();
}

// KeyPress of txtSearch: the handler sees the key first, then the box gets it as usual.
class SearchKeyFilter : public QObject {
  public:
    explicit SearchKeyFilter(frmTable1& form) : QObject(&form), form_(form) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int code = characterCode(*static_cast<QKeyEvent*>(event));
            if (code != 0) toolkit::RunHandler([&] { txtSearch_KeyPress(form_, code); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    frmTable1& form_;
};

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

void runMouseMove(frmTable1& form, MouseMoveHandler handler, const QMouseEvent& event) {
    const MouseMoveArguments arguments = argumentsOf(event);
    toolkit::RunHandler(
        [&] { handler(form, arguments.button, arguments.shift, arguments.x, arguments.y); });
}

// MouseMove of the controls that have a hint.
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
                runMouseMove(form_, handler, *static_cast<QMouseEvent*>(event));
        }
        return false;
    }

  private:
    frmTable1& form_;
    std::vector<std::pair<QWidget*, MouseMoveHandler>> sources_;
};

void wireHints(frmTable1& form) {
    form.setMouseTracking(true);
    QObject::connect(&form, &frmTable1::mouseMoved, &form, [&form](const QMouseEvent& event) {
        runMouseMove(form, Form_MouseMove, event);
    });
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

}  // namespace

void wireHandlers(frmTable1& form) {
    wireHints(form);
    wireClick(form, form.cmdAdd, cmdAdd_Click);
    wireClick(form, form.cmdUpdate, cmdUpdate_Click);
    wireClick(form, form.cmdDelete, cmdDelete_Click);
    wireClick(form, form.cmdRefresh, cmdRefresh_Click);
    wireClick(form, form.cmdClose, cmdClose_Click);
    wireClick(form, form.cmdFirst, cmdFirst_Click);
    wireClick(form, form.cmdPrevious, cmdPrevious_Click);
    wireClick(form, form.cmdNext, cmdNext_Click);
    wireClick(form, form.cmdLast, cmdLast_Click);
    wireClick(form, form.cmdSearch, cmdSearch_Click);
    QObject::connect(form.txtSearch, &QLineEdit::textChanged, &form,
                     [&form] { toolkit::RunHandler([&] { txtSearch_Change(form); }); });
    form.txtSearch->installEventFilter(new SearchKeyFilter(form));
    QObject::connect(&form, &frmTable1::queryUnload, &form, [&form](int& cancel) {
        // A handler that fails refuses the close, as one that set the flag would.
        int answer = 1;
        toolkit::RunHandler([&] {
            int handlerCancel = 0;
            Form_QueryUnload(form, handlerCancel);
            answer = handlerCancel;
        });
        cancel = answer;
    });
}

}  // namespace varnolet
