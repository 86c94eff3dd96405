// SPDX-License-Identifier: MIT
#include "edit/editing.h"

#include <exception>

#include <QLabel>

#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace varnolet {
namespace {

void showError(const std::exception& error) { toolkit::MsgBox(QString::fromUtf8(error.what())); }

}  // namespace

void cmdAdd_Click(frmTable1& form) {
    try {
        form.datPrimaryRS.Recordset().AddNew();
        form.txtFields(0).SetFocus();
    } catch (const std::exception& error) {
        showError(error);
    }
}

void cmdUpdate_Click(frmTable1& form) {
    form.txtFields(0).SetFocus();
    // A save that fails is reported: the typed text stays in the boxes, and the user must
    // know that it is not in the file.
    try {
        form.datPrimaryRS.Recordset().Update();
    } catch (const std::exception& error) {
        showError(error);
    }
}

void cmdDelete_Click(frmTable1& form) {
    try {
        const QString name = form.txtFields(0).Text();
        const QString question =
            QStringLiteral("Are you sure to Delete ") + name + QStringLiteral("?");
        if (toolkit::MsgBox(question, toolkit::kYesNoQuestion, QStringLiteral("Delete")) !=
            toolkit::kAnswerYes)
            return;
        RecordSet& recordset = form.datPrimaryRS.Recordset();
        const QString report = name + QStringLiteral(" Data was Deleted.");
        // A new contact that was never saved has no row to remove: it is dropped, and the
        // contact shown before it comes back.
        if (recordset.adding()) {
            recordset.CancelUpdate();
            form.lblStatus->setText(report);
            return;
        }
        recordset.Delete();
        recordset.MoveNext();
        form.lblStatus->setText(report);
        if (recordset.Eof()) recordset.MoveLast();
    } catch (const std::exception& error) {
        showError(error);
    }
}

}  // namespace varnolet
