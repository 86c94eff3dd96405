// SPDX-License-Identifier: MIT
#include "hints/hints.h"

#include <QLabel>

#include "window/frm_table1.h"

namespace varnolet {
namespace {

void showHint(frmTable1& form, const char* text) {
    form.lblStatus->setText(QString::fromUtf8(text));
}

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

}  // namespace varnolet
