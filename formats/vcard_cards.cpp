// SPDX-License-Identifier: MIT
#include "formats/vcard_cards.h"

#include <algorithm>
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
    before_ = counts_;
    pending_.reset();
    rank_.fill(0);
    organisation_.reset();
    group_ = false;
    ours_ = false;
    structuredNameSeen_ = false;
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

namespace {

// Apple's own labels of a group's TEL or EMAIL as the types they stand for.
unsigned typesOfAppleLabel(std::string_view label) {
    const std::string name = lowerAscii(label);
    if (name == "_$!<mobile>!$_" || name == "iphone") return kCell;
    if (name == "_$!<home>!$_") return kHome;
    if (name == "_$!<work>!$_") return kWork;
    if (name == "_$!<homefax>!$_") return kHome | kFax;
    if (name == "_$!<workfax>!$_") return kWork | kFax;
    if (name == "_$!<otherfax>!$_") return kFax;
    if (name == "_$!<pager>!$_") return kPager;
    return 0;
}

}  // namespace

// Takes the property that begins on line `number`.
void CardAssembler::take(const ContentLine& line, long long number) {
    if (pending_) {
        if (line.name == "X-ABLABEL" && line.group == pending_->group) {
            propertyLine_ = number;
            flushPending(typesOfAppleLabel(trimmed(line.value)));
            const std::string_view text = trimmed(line.value);
            if (!(text.starts_with("_$!<") && text.ends_with(">!$_")) &&
                !equalsIgnoringCase(text, "iPhone")) {
                note(unknown_, line.name);
                ++counts_.leftOut;
            }
            return;
        }
        flushPending();
    }
    if (!line.group.empty() && (line.name == "TEL" || line.name == "EMAIL")) {
        pending_ = Pending{line.name, line.group, std::string(line.parameters),
                           std::string(line.value), number};
        return;
    }
    takeNow(line, number, 0);
}

void CardAssembler::flushPending(unsigned extraTypes) {
    if (!pending_) return;
    const Pending pending = std::move(*pending_);
    pending_.reset();
    takeNow(ContentLine{pending.name, pending.group, pending.parameters, pending.value},
            pending.number, extraTypes);
}

void CardAssembler::offerRanked(std::size_t column, std::string value, std::string_view label,
                                int rank) {
    if (builder_.isEmpty(column)) {
        builder_.set(column, std::move(value));
        rank_[column] = rank;
        rankLabel_[column] = std::string(label);
    } else if (rank < rank_[column] && !value.empty()) {
        builder_.addToNotes(rankLabel_[column], *builder_.value(column));
        builder_.set(column, std::move(value));
        rank_[column] = rank;
        rankLabel_[column] = std::string(label);
    } else {
        builder_.addToNotes(label, value);
    }
}

void CardAssembler::takeNow(const ContentLine& line, long long number, unsigned extraTypes) {
    const std::string& name = line.name;
    propertyLine_ = number;
    if (!isValidUtf8(line.parameters))
        fail("a parameter value on " + onLine() + " is not valid UTF-8");
    if (hasNul(line.parameters)) fail("a parameter value on " + onLine() + " holds a NUL byte");
    if (name.starts_with("X-VARNOLET-")) ours_ = true;
    // A group of contacts is no contact: 4.0's KIND and MEMBER, Apple's properties for both.
    if ((name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") &&
        equalsIgnoringCase(trimmed(line.value), "group"))
        group_ = true;
    if (name == "MEMBER" || name == "X-ADDRESSBOOKSERVER-MEMBER") {
        group_ = true;
        return;
    }
    if (name == "X-ADDRESSBOOKSERVER-KIND") return;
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
    Parameters p = parseParameters(line.parameters);
    p.types |= extraTypes;
    ours_ = ours_ || p.ours;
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
        structuredNameSeen_ = true;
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
        if (p.value != "text") {
            if (const auto date = fullDate(text)) text = *date;
            // Apple's birthday without a year is a date in the year it names to be left out.
            if (p.omitYear && text.size() == 10 && text.starts_with(*p.omitYear + "-"))
                text = "--" + text.substr(5);
            if (const auto day = yearlessDate(text)) text = *day;
        }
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
        offerRanked(kEmail, unescaped(value, p.crlf), labelFor(name, p.types),
                    p.pref == 0 ? 101 : p.pref);
    } else if (name == "TEL") {
        std::string number = unescaped(value, p.crlf);
        if (p.value != "text" && number.starts_with("tel:")) number.erase(0, 4);
        const std::string_view label = labelFor(name, p.types);
        if (p.types & (kFax | kPager))
            builder_.addToNotes(label, number);
        else
            offerRanked(p.types & kCell ? kMobile : kPhone, std::move(number), label,
                        p.pref == 0 ? 101 : p.pref);
    } else if (name == "ORG") {
        const std::string text = textOf(name, value, p);
        if (!organisation_) organisation_ = text;
        builder_.addToNotes("Organisation", text);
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
    flushPending();
    // N stands in for a name that is missing or empty, but not for FN's NULL of ours.
    if (!structuredName_.empty() &&
        (!haveName_ || (builder_.has(kName) && builder_.isEmpty(kName))))
        builder_.set(kName, structuredName_);
    // A company's card names no person: the organisation is its name.
    if (organisation_ && !organisation_->empty() && structuredName_.empty() && !ours_) {
        if (builder_.isEmpty(kName) && builder_.removeFromNotes("Organisation", *organisation_))
            builder_.set(kName, *organisation_);
        else if (builder_.value(kName) == *organisation_)
            builder_.removeFromNotes("Organisation", *organisation_);
    }
    if (!haveAddress_ && labelProperty_) builder_.set(kAddress, *labelProperty_);
    const ContactRow& row = builder_.finish();
    const bool empty = std::all_of(row.begin(), row.end(),
                                   [](const auto& value) { return !value || value->empty(); });
    if (group_ || (empty && !ours_)) {
        // What the card would have added is not counted.
        counts_.movedToNotes = before_.movedToNotes;
        counts_.leftOut = before_.leftOut;
        warn(row, group_ ? "a group, not a contact; left out" : "the card is empty; left out");
        return;
    }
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
std::string CardAssembler::decoded(std::string_view raw, const Parameters& p) {
    DecodeFault fault = DecodeFault::kNone;
    std::string bytes = decodedValue(raw, p, fault, file_);
    // A value that is not UTF-8 and names no encoding is what Outlook writes on Windows.
    if (fault == DecodeFault::kNotUtf8 && p.charset.empty() && !file_.decoded && !file_.declared) {
        Parameters windows = p;
        windows.charset = "windows-1252";
        std::string converted = decodedValue(raw, windows, fault, file_);
        if (fault != DecodeFault::kNone)
            fail("the value on " + onLine() +
                 " is neither UTF-8 nor Windows-1252; name the file's encoding with --encoding");
        guessed_ = true;
        bytes = std::move(converted);
    }
    if (fault == DecodeFault::kNone && hasNul(bytes))
        fail("the value on " + onLine() + " holds a NUL byte");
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
