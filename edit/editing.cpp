// Temporary: empty handlers so that the program links until editing lands.
#include "edit/editing.h"

namespace varnolet {

void cmdAdd_Click(frmTable1& /*form*/) {}
void cmdUpdate_Click(frmTable1& /*form*/) {}
void cmdDelete_Click(frmTable1& /*form*/) {}

}  // namespace varnolet
