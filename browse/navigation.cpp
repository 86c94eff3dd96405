// SPDX-License-Identifier: MIT
#include "browse/navigation.h"

#include <exception>

#include <QPushButton>

#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace varnolet {

void cmdFirst_Click(frmTable1& form) {
    form.txtFields(0).SetFocus();
    form.datPrimaryRS.Recordset().MoveFirst();
    form.cmdLast->setEnabled(true);
    form.cmdFirst->setEnabled(false);
    form.cmdNext->setEnabled(true);
    form.cmdPrevious->setEnabled(false);
}

void cmdLast_Click(frmTable1& form) {
    form.txtFields(0).SetFocus();
    form.datPrimaryRS.Recordset().MoveLast();
    form.cmdLast->setEnabled(false);
    form.cmdFirst->setEnabled(true);
    form.cmdNext->setEnabled(false);
    form.cmdPrevious->setEnabled(true);
}

void cmdNext_Click(frmTable1& form) {
    form.txtFields(0).SetFocus();
    RecordSet& recordset = form.datPrimaryRS.Recordset();
    recordset.MoveNext();
    const int position = recordset.AbsolutePosition();
    const int count = recordset.RecordCount();
    if (position == count - 1) {
        form.cmdPrevious->setEnabled(true);
        form.cmdFirst->setEnabled(true);
        form.cmdNext->setEnabled(false);
        form.cmdLast->setEnabled(false);
        recordset.MoveLast();
    } else {
        form.cmdPrevious->setEnabled(true);
        form.cmdFirst->setEnabled(true);
        form.cmdLast->setEnabled(true);
    }
}

void cmdPrevious_Click(frmTable1& form) {
    form.txtFields(0).SetFocus();
    RecordSet& recordset = form.datPrimaryRS.Recordset();
    recordset.MovePrevious();
    const int position = recordset.AbsolutePosition();
    // Equality, not "above 0": -1 before the first row takes the second branch.
    if (position == 0) {
        form.cmdPrevious->setEnabled(false);
        form.cmdFirst->setEnabled(false);
        form.cmdNext->setEnabled(true);
        recordset.MoveFirst();
    } else {
        form.cmdLast->setEnabled(true);
        form.cmdNext->setEnabled(true);
    }
}

void cmdRefresh_Click(frmTable1& form) {
    form.txtFields(0).SetFocus();
    try {
        form.datPrimaryRS.Refresh();
        form.cmdLast->setEnabled(true);
        form.cmdFirst->setEnabled(false);
        form.cmdNext->setEnabled(true);
        form.cmdPrevious->setEnabled(false);
    } catch (const std::exception& error) {
        toolkit::MsgBox(QString::fromUtf8(error.what()));
    }
}

}  // namespace varnolet
