// SPDX-License-Identifier: MIT
#pragma once
#include <string_view>

namespace varnolet {

// Whether a file's first bytes are those of a Microsoft Access (Jet or ACE) database, which
// both the program and varnolet-db tell apart from a contact database.
inline bool isAccessFileHeader(std::string_view firstBytes) {
    if (firstBytes.size() < 19 || firstBytes.substr(0, 4) != std::string_view("\0\1\0\0", 4))
        return false;
    const std::string_view kind = firstBytes.substr(4, 15);
    return kind == "Standard Jet DB" || kind == "Standard ACE DB";
}

}  // namespace varnolet
