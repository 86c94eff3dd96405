// SPDX-License-Identifier: MIT
#include "browse/search.h"

#include "browse/upper_case_match.h"

#include <array>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace varnolet {
namespace {

// The list's items, in order, name these boxes; Address and Notes cannot be searched.
constexpr std::array<std::int16_t, 6> kSearchFieldOfListIndex = {0, 2, 3, 4, 5, 6};

}  // namespace

void cmdSearch_Click(frmTable1& form) {
    form.txtSearch->setFocus();
    const int listIndex = form.cmbSearchBy->currentIndex();
    if (listIndex >= 0 && listIndex < static_cast<int>(kSearchFieldOfListIndex.size()))
        form.intSearchField = kSearchFieldOfListIndex[static_cast<std::size_t>(listIndex)];

    form.datPrimaryRS.Refresh();
    RecordSet& recordset = form.datPrimaryRS.Recordset();
    // No event is handled during the scan, so the search box keeps its text: upper-case it
    // once rather than per row.
    const UpperCaseMatch match(form.txtSearch->text());
    while (!recordset.Eof()) {
        if (match.matches(form.txtFields(form.intSearchField).Text())) {
            form.lblStatus->setText(QStringLiteral("Data Found"));
            return;
        }
        recordset.MoveNext();
    }
    // Past the last row no contact matched, even when the empty boxes there equal the
    // search text: say so and go back to the first row rather than stay on no row.
    form.datPrimaryRS.Refresh();
    form.lblStatus->setText(QStringLiteral("Data Not Found"));
}

void txtSearch_Change(frmTable1& form) {
    form.cmdSearch->setEnabled(form.txtSearch->text() != QString());
}

void txtSearch_KeyPress(frmTable1& form, int keyAscii) {
    if (keyAscii == 13) cmdSearch_Click(form);
}

}  // namespace varnolet
