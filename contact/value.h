// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <string>

namespace varnolet {

// One stored value as SQLite holds it, with the text a box shows for it: NULL as the empty
// text, numbers in SQLite's own text form, text and blobs as their bytes.
struct Value {
    enum class Type { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;

    friend bool operator==(const Value&, const Value&) = default;
};

}  // namespace varnolet
