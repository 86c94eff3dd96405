// SPDX-License-Identifier: MIT
#pragma once
// Fictional contacts for trying Varnolet out: deterministic, so contact i is the same in
// every demo database, whatever its size.
#include <cstdint>

#include "contact/contact_row.h"

namespace varnolet::tools {

// Fills `row` with demo contact number `index` (0-based).
void demoContact(std::uint64_t index, ContactRow& row);

}  // namespace varnolet::tools
