// SPDX-License-Identifier: MIT
#pragma once
// The checks and words that every engine's writes share: what the table stored against what
// was typed, and what else it would have done.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"
#include "store/store_error.h"

namespace varnolet {

// A text quoted for a message, cut short when it would fill the box.
[[nodiscard]] std::string excerpt(const std::string& text);
// "5 seconds", "0.3 seconds".
[[nodiscard]] std::string secondsText(std::chrono::milliseconds limit);

// `where` names the list as messages do ('file' or user@host/database).
// Throws when an edited column does not hold the typed text.
void checkTypedTexts(const Edits& edits, const Row& stored, const std::string& where);
// Throws when a column that was not edited changed.
void checkUntouched(const Edits& edits, const Row& before, const Row& stored,
                    const std::string& where);

// How many other contacts a write would also have added, changed and deleted.
struct OtherChanges {
    long long added = 0;
    long long changed = 0;
    long long deleted = 0;
};
// The refusal of a write (`doing`, e.g. "Saving your changes") that would also have done
// `others`; `deleting` picks "Nothing was deleted." over "Nothing was saved.".
[[nodiscard]] StoreError otherContactsError(std::string_view doing, const OtherChanges& others,
                                            const std::string& where, bool deleting);
// The same, ending in `nothing` ("Nothing was added.").
[[nodiscard]] StoreError otherContactsRefusal(std::string_view doing, const OtherChanges& others,
                                              const std::string& where, std::string_view nothing);

// For a contact added in a batch: throws when a column does not hold the value given, or
// holds one where none (NULL) was given.
void checkGivenValues(const Edits& values, const Row& stored, const std::string& where);

}  // namespace varnolet
