// SPDX-License-Identifier: MIT
#pragma once
#include <filesystem>
#include <string>
#include <type_traits>

#include "platform/files.h"

namespace varnolet {

// A file name, command or option as messages show it: in single quotes.
template <typename Text>
std::string singleQuoted(const Text& text) {
    std::string name;
    if constexpr (std::is_same_v<Text, std::filesystem::path>)
        name = platform::pathToString(text);
    else
        name = std::string(text);
    // Appended, not joined with +: GCC 12 misreads "'" + std::string&& (-Wrestrict).
    std::string quoted(1, '\'');
    quoted += name;
    quoted += '\'';
    return quoted;
}

}  // namespace varnolet
