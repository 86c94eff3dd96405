// Temporary: empty handlers so that the program links until navigation lands.
#include "browse/navigation.h"

namespace varnolet {

void cmdFirst_Click(frmTable1& /*form*/) {}
void cmdPrevious_Click(frmTable1& /*form*/) {}
void cmdNext_Click(frmTable1& /*form*/) {}
void cmdLast_Click(frmTable1& /*form*/) {}
void cmdRefresh_Click(frmTable1& /*form*/) {}

}  // namespace varnolet
