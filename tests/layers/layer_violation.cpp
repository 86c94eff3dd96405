// SPDX-License-Identifier: MIT
// Never built but by its test, which passes when the compiler refuses it: formats/ links
// nothing of the store, so the store's headers are not there to include.
#include "formats/csv.h"
#include "store/database.h"
