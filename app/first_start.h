// SPDX-License-Identifier: MIT
#pragma once
// The first start of a build that keeps the contacts in the user's data directory: there,
// and only there, Varnolet offers to make an empty contact list.
#include <string>

namespace varnolet {

// When nothing is at `file`, asks whether to make an empty contact list there; Yes makes the
// missing directories and the file, No leaves nothing behind. A failure is shown in a box.
void offerToCreate(const std::string& file);

}  // namespace varnolet
