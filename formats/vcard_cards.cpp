// SPDX-License-Identifier: MIT
#include "formats/vcard_cards.h"

#include <set>
#include <utility>

#include "formats/text_util.h"
#include "formats/vcard.h"

namespace varnolet::tools::vcard {
namespace {

enum Column : std::size_t { kName, kAddress, kBirthday, kEmail, kJoining, kMobile, kPhone, kNotes };

// Properties that describe the card rather than hold a value of the contact.
bool isCardMetadata(std::string_view name) {
    static const std::set<std::string_view> kNames = {
        "VERSION", "PRODID",  "REV",        "UID",          "KIND",
        "SOURCE",  "NAME",    "PROFILE",    "CLASS",        "SORT-STRING",
        "X-ABUID", "X-ABADR", "X-ABSHOWAS", "CLIENTPIDMAP", "XML"};
    return kNames.contains(name) || (name.starts_with("X-VARNOLET-") && name != kJoiningDate);
}

// The label under which a value of `property` goes into Notes.
std::string_view labelFor(std::string_view property, unsigned types) {
    if (property == "TEL") {
        if (types & kFax) return types & kHome ? "Home fax" : types & kWork ? "Work fax" : "Fax";
        if (types & kPager) return "Pager";
        if (types & kCell) return "Mobile";
        return types & kHome ? "Home phone" : types & kWork ? "Work phone" : "Phone";
    }
    if (property == "EMAIL")
        return types & kHome ? "Home e-mail" : types & kWork ? "Work e-mail" : "E-mail";
    if (property == "ADR")
        return types & kHome ? "Home address" : types & kWork ? "Work address" : "Address";
    for (const NotesLabel& entry : kNotesLabels)
        if (entry.property == property) return entry.label;
    return {};
}

void note(std::vector<std::string>& names, const std::string& name) {
    for (const std::string& known : names)
        if (known == name) return;
    names.push_back(name);
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// An address as lines: its parts, or the LABEL parameter when they are all empty.
std::string address(std::string_view value, const Parameters& p) {
    std::string joined = joinedParts(value, ';', p.crlf ? "\r\n" : "\n", p.crlf);
    if (joined.empty() && p.label) return *p.label;
    return joined;
}

// A value that goes into Notes, as one text.
std::string textOf(std::string_view name, std::string_view value, const Parameters& p) {
    if (name == "ADR") return address(value, p);
    if (name == "ORG") return joinedParts(value, ';', ", ", p.crlf);
    if (name == "CATEGORIES" || name == "NICKNAME")
        return joinedParts(value, ',', ", ", p.crlf, true);
    if (name == "TEL" && p.value != "text" && value.starts_with("tel:"))
        return unescaped(value.substr(4), p.crlf);
    return unescaped(value, p.crlf);
}

// N's parts in the usual order: prefix, given, additional names, family name, suffix.
std::string nameFromParts(std::string_view value) {
    const auto parts = components(value);
    std::string name;
    for (const std::size_t index : {3U, 1U, 2U, 0U, 4U}) {
        if (index >= parts.size()) continue;
        const std::string part = joinedParts(parts[index], ',', " ", false);
        if (part.empty()) continue;
        if (!name.empty()) name += ' ';
        name += part;
    }
    return name;
}

}  // namespace

void CardAssembler::begin(long long line) {
    builder_.reset();
    ++cards_;
    startLine_ = line;
    haveName_ = false;
    haveAddress_ = false;
    haveBirthday_ = false;
    haveJoining_ = false;
    structuredName_.clear();
    labelProperty_.reset();
    binary_.clear();
    unknown_.clear();
    duplicates_.clear();
}

// Takes the property that begins on line `number`.
void CardAssembler::take(const ContentLine& line, long long number) {
    const std::string& name = line.name;
    propertyLine_ = number;
    if (!isValidUtf8(line.parameters))
        fail("a parameter value on " + onLine() + " is not valid UTF-8");
    if (isCardMetadata(name)) return;
    // Android keeps the nickname (and relations, events) in one property of its own.
    if (name == "X-ANDROID-CUSTOM") {
        constexpr std::string_view kNickname = "vnd.android.cursor.item/nickname;";
        const Parameters p = parseParameters(line.parameters);
        const std::string value = decoded(line.value, p);
        const auto parts = components(value);
        if (value.starts_with(kNickname) && parts.size() > 1 &&
            !unescaped(parts[1], p.crlf).empty()) {
            builder_.addToNotes("Nickname", unescaped(parts[1], p.crlf));
        } else {
            note(unknown_, name);
            ++counts_.leftOut;
        }
        return;
    }
    // Apple's own labels ("_$!<Other>!$_") only repeat a type; a label the user typed
    // ("Gym") says something, which no column holds.
    if (name == "X-ABLABEL") {
        const std::string_view text = trimmed(line.value);
        if (!(text.starts_with("_$!<") && text.ends_with(">!$_"))) {
            note(unknown_, name);
            ++counts_.leftOut;
        }
        return;
    }
    if (isBinaryProperty(name)) {
        note(binary_, name);
        ++counts_.leftOut;
        return;
    }
    const Parameters p = parseParameters(line.parameters);
    if (p.encoding == "BASE64" || p.encoding == "B") {
        note(binary_, name);
        ++counts_.leftOut;
        return;
    }
    const std::string value = decoded(line.value, p);
    if (p.notes) {
        const std::string_view label = labelFor(name, p.types);
        if (!label.empty()) {
            builder_.addToNotes(label, textOf(name, value, p));
            return;
        }
    }
    if (name == "FN") {
        if (!haveName_) {
            haveName_ = true;
            builder_.set(kName, p.null ? std::nullopt : std::optional(unescaped(value, p.crlf)));
        } else {
            builder_.addToNotes("Other name", unescaped(value, p.crlf));
        }
    } else if (name == "N") {
        if (structuredName_.empty()) structuredName_ = nameFromParts(value);
    } else if (name == "ADR") {
        const std::string text = address(value, p);
        if (!haveAddress_) {
            haveAddress_ = true;
            builder_.set(kAddress, text);
        } else {
            builder_.addToNotes(labelFor(name, p.types), text);
        }
    } else if (name == "LABEL") {
        if (!labelProperty_) labelProperty_ = unescaped(value, p.crlf);
    } else if (name == "BDAY") {
        if (haveBirthday_) {
            note(duplicates_, name);
            ++counts_.leftOut;
            return;
        }
        haveBirthday_ = true;
        std::string text = unescaped(value, p.crlf);
        if (p.value != "text")
            if (const auto date = fullDate(text)) text = *date;
        builder_.set(kBirthday, std::move(text));
    } else if (name == kJoiningDate) {
        if (haveJoining_) {
            note(duplicates_, name);
            ++counts_.leftOut;
            return;
        }
        haveJoining_ = true;
        builder_.set(kJoining, unescaped(value, p.crlf));
    } else if (name == "EMAIL") {
        builder_.offer(kEmail, unescaped(value, p.crlf), labelFor(name, p.types));
    } else if (name == "TEL") {
        std::string number = unescaped(value, p.crlf);
        if (p.value != "text" && number.starts_with("tel:")) number.erase(0, 4);
        const std::string_view label = labelFor(name, p.types);
        if (p.types & (kFax | kPager))
            builder_.addToNotes(label, number);
        else
            builder_.offer(p.types & kCell ? kMobile : kPhone, std::move(number), label);
    } else if (name == "NOTE") {
        builder_.offer(kNotes, unescaped(value, p.crlf), "Note");
    } else if (!labelFor(name, p.types).empty()) {
        builder_.addToNotes(labelFor(name, p.types), textOf(name, value, p));
    } else {
        note(unknown_, name);
        ++counts_.leftOut;
    }
}

// The card is complete: hands it over and says what it left out.
void CardAssembler::end(const std::function<void(const ContactRow&)>& visit) {
    // N stands in for a name that is missing or empty, but not for FN's NULL of ours.
    if (!structuredName_.empty() &&
        (!haveName_ || (builder_.has(kName) && builder_.isEmpty(kName))))
        builder_.set(kName, structuredName_);
    if (!haveAddress_ && labelProperty_) builder_.set(kAddress, *labelProperty_);
    const ContactRow& row = builder_.finish();
    if (!binary_.empty())
        warn(row, "left out " + listed(binary_) + " (binary values are not kept)");
    if (!unknown_.empty()) warn(row, "left out " + listed(unknown_) + ", which no column holds");
    if (!duplicates_.empty())
        warn(row, "a second " + listed(duplicates_) + " is left out; keeping the first");
    visit(row);
}

void CardAssembler::fail(const std::string& what) const {
    throw ToolError(source_ + ", card " + std::to_string(cards_) + " (line " +
                    std::to_string(startLine_) + "): " + what + ".");
}

std::string CardAssembler::onLine() const { return "line " + std::to_string(propertyLine_); }

void CardAssembler::warn(const ContactRow& row, const std::string& what) const {
    warnings_ << "varnolet-db: warning: " << source_ << ", card " << cards_;
    if (row[kName] && !row[kName]->empty()) warnings_ << " '" << *row[kName] << "'";
    warnings_ << " (line " << startLine_ << "): " << what << ".\n";
}

// The raw value after its transfer encoding and character set, checked to be UTF-8.
std::string CardAssembler::decoded(std::string_view raw, const Parameters& p) const {
    DecodeFault fault = DecodeFault::kNone;
    std::string bytes = decodedValue(raw, p, fault);
    switch (fault) {
        case DecodeFault::kNone:
            break;
        case DecodeFault::kUnknownCharset:
            fail("the character set " + p.charset + " on " + onLine() + " is not known");
        case DecodeFault::kNotInCharset:
            fail("the value on " + onLine() + " is not valid " + p.charset);
        case DecodeFault::kNotUtf8:
            fail("the value on " + onLine() + " is not valid UTF-8");
    }
    return bytes;
}

}  // namespace varnolet::tools::vcard
