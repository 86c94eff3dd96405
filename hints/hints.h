// SPDX-License-Identifier: MIT
#pragma once
// The status-line hints: one MouseMove handler for each control that has a hint and one
// for the window itself. The arguments are the mouse buttons held, the shift keys held and
// the pointer's place in twips; no hint reads them.

namespace varnolet {

class frmTable1;

void cmdAdd_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdUpdate_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdDelete_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdRefresh_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdClose_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdFirst_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdPrevious_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdNext_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdLast_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void cmdSearch_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void txtSearch_MouseMove(frmTable1& form, int button, int shift, float x, float y);
void Form_MouseMove(frmTable1& form, int button, int shift, float x, float y);

}  // namespace varnolet
