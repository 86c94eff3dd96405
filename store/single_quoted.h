// SPDX-License-Identifier: MIT
#pragma once
#include <filesystem>
#include <string>
#include <type_traits>

namespace varnolet {

// A file name, command or option as messages show it: in single quotes.
template <typename Text>
std::string singleQuoted(const Text& text) {
    if constexpr (std::is_same_v<Text, std::filesystem::path>)
        return "'" + text.string() + "'";
    else
        return "'" + std::string(text) + "'";
}

}  // namespace varnolet
