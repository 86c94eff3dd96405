// SPDX-License-Identifier: MIT
// A server's card, on any bytes, read and then edited in one column as an upload would: the
// reader may refuse it and the edit may be declined, but neither may crash or hang, and an
// edit that is made must read back as the contact it was made for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/cards.h"

using namespace varnolet::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the column and whether it becomes NULL, empty or a new text.
    const std::size_t column = data[0] % 8;
    const unsigned kind = (data[0] / 8) % 3;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const CardReading reading = readCard(text);
    if (!reading.row) return 0;
    ContactRow wanted = *reading.row;
    if (kind == 0)
        wanted[column].reset();
    else if (kind == 1)
        wanted[column] = std::string();
    else
        wanted[column] = column == 7 ? "Note text\nWork phone: +44 20 7946 0102" : "new; value\n2";
    const auto edited = editedCard(text, wanted);
    if (!edited) return 0;
    const CardReading back = readCard(*edited);
    if (!back.row || !sameContact(*back.row, wanted) || back.uid != reading.uid) std::abort();
    return 0;
}
