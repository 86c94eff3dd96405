// SPDX-License-Identifier: MIT
#pragma once

namespace varnolet {

class frmTable1;

void cmdAdd_Click(frmTable1& form);
void cmdUpdate_Click(frmTable1& form);
void cmdDelete_Click(frmTable1& form);

}  // namespace varnolet
