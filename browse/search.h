// SPDX-License-Identifier: MIT
#pragma once

namespace varnolet {

class frmTable1;

void cmdSearch_Click(frmTable1& form);
void txtSearch_Change(frmTable1& form);
// `keyAscii` is the character code of the key; Enter (13) runs the search.
void txtSearch_KeyPress(frmTable1& form, int keyAscii);

}  // namespace varnolet
