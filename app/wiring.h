// SPDX-License-Identifier: MIT
#pragma once

namespace varnolet {

class frmTable1;

// Connects the window's events to their handlers, each through the error boundary.
void wireHandlers(frmTable1& form);

}  // namespace varnolet
