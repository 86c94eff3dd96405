// SPDX-License-Identifier: MIT
#pragma once

namespace varnolet {

class frmTable1;

void cmdClose_Click(frmTable1& form);
// The close request of the window; `cancel` other than 0 on return refuses the close.
void Form_QueryUnload(frmTable1& form, int& cancel);

}  // namespace varnolet
