// SPDX-License-Identifier: MIT
#include "window/wiring.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "browse/navigation.h"
#include "browse/search.h"
#include "edit/editing.h"
#include "window/exit.h"
#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace varnolet {
namespace {

using ClickHandler = void (*)(frmTable1&);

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

}  // namespace

void wireHandlers(frmTable1& form) {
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
}

}  // namespace varnolet
