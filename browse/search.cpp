#include "browse/search.h"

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

bool matches(frmTable1& form) {
    return toolkit::UCase(form.txtSearch->text()) ==
           toolkit::UCase(form.txtFields(form.intSearchField).Text());
}

}  // namespace

void cmdSearch_Click(frmTable1& form) {
    form.txtSearch->setFocus();
    const int listIndex = form.cmbSearchBy->currentIndex();
    if (listIndex >= 0 && listIndex < static_cast<int>(kSearchFieldOfListIndex.size()))
        form.intSearchField = kSearchFieldOfListIndex[static_cast<std::size_t>(listIndex)];

    form.datPrimaryRS.Refresh();
    RecordSet& recordset = form.datPrimaryRS.Recordset();
    while (!recordset.Eof()) {
        if (matches(form)) {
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
