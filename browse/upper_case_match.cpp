// SPDX-License-Identifier: MIT
#include "browse/upper_case_match.h"

#include "window/toolkit.h"

namespace varnolet {
namespace {

bool isAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

}  // namespace

UpperCaseMatch::UpperCaseMatch(const QString& searchText)
    : upper_(toolkit::UCase(searchText)), upperIsAscii_(isAscii(upper_)) {}

bool UpperCaseMatch::matches(QStringView boxText) const {
    // Letters beyond ASCII may change length or turn into ASCII ("ß" into "SS"): they take
    // the full conversion.
    if (!isAscii(boxText)) return toolkit::UCase(boxText.toString()) == upper_;
    // An ASCII text upper-cases to ASCII of the same length, A to Z only.
    if (!upperIsAscii_ || boxText.size() != upper_.size()) return false;
    const char16_t* upper = reinterpret_cast<const char16_t*>(upper_.utf16());
    for (qsizetype i = 0; i < boxText.size(); ++i)
        if (asciiUpper(boxText[i].unicode()) != upper[i]) return false;
    return true;
}

}  // namespace varnolet
