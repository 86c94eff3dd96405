// SPDX-License-Identifier: MIT
#pragma once
// Small text helpers that the file formats share.
#include <string_view>

namespace varnolet::tools {

// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// True when both are equal, ASCII letter case aside.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace varnolet::tools
