// SPDX-License-Identifier: MIT
#pragma once

namespace varnolet {

class frmTable1;

// Click handlers of the navigation buttons and of Refresh. They alone write the Enabled
// state of cmdFirst, cmdPrevious, cmdNext and cmdLast.
void cmdFirst_Click(frmTable1& form);
void cmdPrevious_Click(frmTable1& form);
void cmdNext_Click(frmTable1& form);
void cmdLast_Click(frmTable1& form);
void cmdRefresh_Click(frmTable1& form);

}  // namespace varnolet
