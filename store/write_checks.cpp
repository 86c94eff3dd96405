// SPDX-License-Identifier: MIT
#include "store/write_checks.h"

#include <cstdio>
#include <vector>

namespace varnolet {

std::string excerpt(const std::string& text) {
    constexpr std::size_t kLongest = 60;
    // Appended, not joined with +: GCC 12 warns falsely of "\"" + std::string (-Wrestrict).
    std::string quoted(1, '"');
    if (text.size() <= kLongest) {
        quoted += text;
        quoted += '"';
        return quoted;
    }
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    quoted.append(text, 0, cut);
    quoted += "...\"";
    return quoted;
}

std::string secondsText(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    if (count % 1000 == 0)
        return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f seconds", static_cast<double>(count) / 1000.0);
    return text;
}

void checkTypedTexts(const Edits& edits, const Row& stored, const std::string& where) {
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Value& value = stored[i];
        // A number whose text form is the typed text is the typed text.
        if (!edits[i] || (value.type != Value::Type::Blob && value.text == *edits[i])) continue;
        const bool number = value.type == Value::Type::Integer || value.type == Value::Type::Real;
        throw StoreError("The table in " + where + " would not store " +
                         std::string(kFieldCaptions[i]) + " as you typed it: " +
                         excerpt(*edits[i]) + " would be stored as " + excerpt(value.text) +
                         (number ? " (the column holds numbers)" : "") + ". Nothing was saved.");
    }
}

void checkUntouched(const Edits& edits, const Row& before, const Row& stored,
                    const std::string& where) {
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (edits[i] || stored[i] == before[i]) continue;
        throw StoreError("Saving your changes would also have changed " +
                         std::string(kFieldCaptions[i]) + ", which you did not edit, from " +
                         excerpt(before[i].text) + " to " + excerpt(stored[i].text) +
                         " (a rule of the table in " + where + " does that). Nothing was saved.");
    }
}

StoreError otherContactsError(std::string_view doing, const OtherChanges& others,
                              const std::string& where, bool deleting) {
    return otherContactsRefusal(doing, others, where,
                                deleting ? "Nothing was deleted." : "Nothing was saved.");
}

StoreError otherContactsRefusal(std::string_view doing, const OtherChanges& others,
                                const std::string& where, std::string_view nothing) {
    const std::string rule = "a rule of the table in " + where +
                             " does that: a column whose values must be unique that replaces "
                             "the contact holding the same value, or a trigger";
    const auto contacts = [](long long count, const char* other) {
        return std::to_string(count) + other + (count == 1 ? " contact" : " contacts");
    };
    std::vector<std::string> parts;
    if (others.deleted > 0) parts.push_back("deleted " + contacts(others.deleted, " other"));
    if (others.changed > 0) parts.push_back("changed " + contacts(others.changed, " other"));
    if (others.added > 0) parts.push_back("added " + contacts(others.added, " more"));
    std::string what;
    for (std::size_t i = 0; i < parts.size(); ++i)
        what += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    if (what.empty()) what = "changed other contacts";
    return StoreError(std::string(doing) + " would also have " + what + " (" + rule + "). " +
                      std::string(nothing));
}

void checkGivenValues(const Edits& values, const Row& stored, const std::string& where) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Value& value = stored[i];
        const bool null = value.type == Value::Type::Null;
        if (!values[i] && null) continue;
        // A number whose text form is the given text is the given text.
        if (values[i] && !null && value.type != Value::Type::Blob && value.text == *values[i])
            continue;
        std::string message = "The table in ";
        message += where;
        if (!values[i]) {
            message += " would store ";
            message += kFieldCaptions[i];
            message += ", which this contact leaves empty (NULL), as ";
            message += excerpt(value.text);
            message += " (a rule of the table does that).";
        } else {
            message += " would not store ";
            message += kFieldCaptions[i];
            message += " as given: ";
            message += excerpt(*values[i]);
            message += " would be stored as ";
            message += null ? std::string("nothing (NULL)") : excerpt(value.text);
            if (value.type == Value::Type::Integer || value.type == Value::Type::Real)
                message += " (the column holds numbers)";
            message += ".";
        }
        throw StoreError(message + " Nothing was added.");
    }
}

}  // namespace varnolet
