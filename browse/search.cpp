// Temporary: empty handlers so that the program links until search lands.
#include "browse/search.h"

namespace varnolet {

void cmdSearch_Click(frmTable1& /*form*/) {}
void txtSearch_Change(frmTable1& /*form*/) {}
void txtSearch_KeyPress(frmTable1& /*form*/, int /*keyAscii*/) {}

}  // namespace varnolet
