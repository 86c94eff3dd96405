// SPDX-License-Identifier: MIT
#include "formats/vcard.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <vector>

#include "formats/text_util.h"

namespace varnolet::tools {
namespace {

constexpr std::size_t kLineOctets = 75;
constexpr const char* kNullParameter = "X-VARNOLET-NULL";
constexpr const char* kNewlineParameter = "X-VARNOLET-NEWLINE";
constexpr const char* kNotesParameter = "X-VARNOLET-NOTES";
constexpr const char* kJoiningDate = "X-VARNOLET-JOINING-DATE";

enum Column : std::size_t { kName, kAddress, kBirthday, kEmail, kJoining, kMobile, kPhone, kNotes };

// ---------------------------------------------------------------------------------------
// Writing

// True when every line break of `text` is CR LF, and there is at least one.
bool breaksAreCrLf(std::string_view text) {
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
            any = true;
            ++i;
        } else if (text[i] == '\n') {
            return false;
        }
    }
    return any;
}

std::string escaped(std::string_view text, bool crlf) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ',':
                out += "\\,";
                break;
            case ';':
                out += "\\;";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                if (crlf) {
                    out += "\\n";
                    ++i;
                } else {
                    out += "\\r";
                }
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Writes one content line, folded so that no physical line exceeds 75 octets and no UTF-8
// character is split. Text that is not UTF-8 (another program may have stored it) has no
// character boundaries to keep: it is cut at the limit, so that every fold moves on.
void writeLine(std::ostream& out, std::string_view line) {
    std::size_t limit = kLineOctets;
    while (line.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0U) == 0x80U) --cut;
        if (cut == 0) cut = limit;
        out << line.substr(0, cut) << "\r\n ";
        line.remove_prefix(cut);
        limit = kLineOctets - 1;
    }
    out << line << "\r\n";
}

std::string newlineParameter(bool crlf) {
    return crlf ? std::string(";") + kNewlineParameter + "=CRLF" : std::string();
}

void writeText(std::ostream& out, const std::string& property,
               const std::optional<std::string>& value) {
    if (!value) return;
    const bool crlf = breaksAreCrLf(*value);
    writeLine(out, property + newlineParameter(crlf) + ":" + escaped(*value, crlf));
}

// The text as YYYY-MM-DD parts when it is an ISO date YYYY-MM-DD.
std::optional<std::string> isoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    std::optional<std::string> date = fullDate(text);
    if (!date || *date != text) return std::nullopt;
    return date;
}

// N from the name: "Family, Given" when it holds a comma, otherwise the last word is the
// family name; one word is a given name.
std::string structuredName(const std::optional<std::string>& name) {
    if (!name) return ";;;;";
    const std::string_view text = trimmed(*name);
    std::string_view family;
    std::string_view given;
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
        family = trimmed(text.substr(0, comma));
        given = trimmed(text.substr(comma + 1));
    } else if (const std::size_t blank = text.find_last_of(" \t");
               blank != std::string_view::npos) {
        family = text.substr(blank + 1);
        given = trimmed(text.substr(0, blank));
    } else {
        given = text;
    }
    return escaped(family, false) + ";" + escaped(given, false) + ";;;";
}

// 64 bits of FNV-1a over the row; `basis` picks one of two independent halves of the UID.
std::uint64_t rowHash(const ContactRow& row, std::uint32_t occurrence, std::uint64_t basis) {
    std::uint64_t hash = basis;
    auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    auto mixNumber = [&](std::uint64_t number) {
        for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(number >> (8 * i)));
    };
    for (const auto& value : row) {
        mix(value ? 1 : 0);
        if (!value) continue;
        mixNumber(value->size());
        for (const char c : *value) mix(static_cast<unsigned char>(c));
    }
    mixNumber(occurrence);
    return hash;
}

// A UUID of version 8 (the layout of RFC 9562, the bits our own) from the two halves.
std::string uuidOf(std::uint64_t high, std::uint64_t low) {
    high = (high & ~0xF000ULL) | 0x8000ULL;
    low = (low & ~(0xC000ULL << 48)) | (0x8000ULL << 48);
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

// A number that a reader would take for a tel: URI unless it is marked as text; 3.0 has
// no other URIs in TEL, so only these need the mark there.
bool isTelUri(std::string_view number) { return number.starts_with("tel:"); }

// A labelled value of Notes as the property it stands for.
void writeNotesValue(std::ostream& out, const LabelledValue& value, VcardVersion version) {
    const NotesLabel& label = *findNotesLabel(value.label);
    std::string property(label.property);
    if (!label.types.empty()) property += ";TYPE=" + std::string(label.types);
    if (label.property == "TEL" && (version == VcardVersion::v4 || isTelUri(value.value)))
        property += ";VALUE=text";
    property += std::string(";") + kNotesParameter + "=TRUE";
    const bool crlf = breaksAreCrLf(value.value);
    property += newlineParameter(crlf);
    std::string text;
    if (label.property == "ADR") {
        text = ";;" + escaped(value.value, crlf) + ";;;;";
    } else if (label.property == "CATEGORIES" || label.property == "NICKNAME") {
        // The list as import-vcard joins it, so that the other programs see its items.
        std::string_view rest = value.value;
        while (true) {
            const std::size_t comma = rest.find(", ");
            text += escaped(rest.substr(0, comma), crlf);
            if (comma == std::string_view::npos) break;
            text += ',';
            rest.remove_prefix(comma + 2);
        }
    } else {
        text = escaped(value.value, crlf);
    }
    writeLine(out, property + ":" + text);
}

// ---------------------------------------------------------------------------------------
// Reading

enum TypeBit : unsigned {
    kCell = 1U << 0U,
    kVoice = 1U << 1U,
    kWork = 1U << 2U,
    kHome = 1U << 3U,
    kFax = 1U << 4U,
    kPager = 1U << 5U,
};

// The parameters that the reader uses; everything else is read past without being kept, so
// that a line of millions of parameters costs no more than its own text.
struct Parameters {
    unsigned types = 0;
    std::string value;     // VALUE, lower case
    std::string encoding;  // ENCODING (or 2.1's bare QUOTED-PRINTABLE, BASE64), upper case
    std::string charset;
    std::optional<std::string> label;
    bool null = false;
    bool crlf = false;
    bool notes = false;
};

void addType(Parameters& parameters, std::string_view type) {
    const std::string name = lowerAscii(trimmed(type));
    if (name == "cell" || name == "mobile" || name == "iphone")
        parameters.types |= kCell;
    else if (name == "voice")
        parameters.types |= kVoice;
    else if (name == "work")
        parameters.types |= kWork;
    else if (name == "home")
        parameters.types |= kHome;
    else if (name == "fax")
        parameters.types |= kFax;
    else if (name == "pager")
        parameters.types |= kPager;
}

std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// RFC 6868 caret escapes in parameter values, as LABEL uses for line breaks.
std::string caretDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n') {
                out += '\n';
                ++i;
                continue;
            }
            if (next == '^' || next == '\'') {
                out += next == '^' ? '^' : '"';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Calls `visit` with each piece of `text` between the `separator`s that stand outside quotes.
template <typename Visit>
void forEachPiece(std::string_view text, char separator, Visit visit) {
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '"') quoted = !quoted;
        if (i == text.size() || (text[i] == separator && !quoted)) {
            visit(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

// `text` is what stands between the property name and the colon, each parameter after a ';'.
Parameters parseParameters(std::string_view text) {
    Parameters parameters;
    if (text.empty()) return parameters;
    forEachPiece(text.substr(1), ';', [&](std::string_view piece) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            // vCard 2.1 writes bare parameters such as "TEL;CELL;PREF:".
            const std::string bare = upperAscii(trimmed(piece));
            if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT")
                parameters.encoding = bare;
            else
                addType(parameters, bare);
            return;
        }
        const std::string name = upperAscii(trimmed(piece.substr(0, equals)));
        const std::string_view values = piece.substr(equals + 1);
        if (name == "TYPE") {
            forEachPiece(values, ',', [&](std::string_view value) {
                forEachPiece(unquoted(value), ',',
                             [&](std::string_view type) { addType(parameters, type); });
            });
        } else if (name == "VALUE") {
            parameters.value = lowerAscii(unquoted(values));
        } else if (name == "ENCODING") {
            parameters.encoding = upperAscii(unquoted(values));
        } else if (name == "CHARSET") {
            parameters.charset = std::string(unquoted(values));
        } else if (name == "LABEL") {
            if (!parameters.label) parameters.label = caretDecoded(unquoted(values));
        } else if (name == kNullParameter) {
            parameters.null = true;
        } else if (name == kNewlineParameter) {
            parameters.crlf = equalsIgnoringCase(unquoted(values), "CRLF");
        } else if (name == kNotesParameter) {
            parameters.notes = true;
        }
    });
    return parameters;
}

// One content line taken apart; the views point into the line.
struct ContentLine {
    std::string name;  // upper case, group removed
    std::string_view parameters;
    std::string_view value;
};

std::optional<ContentLine> splitLine(std::string_view line) {
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    std::size_t nameEnd = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (nameEnd == std::string_view::npos && (c == ';' || c == ':')) nameEnd = i;
        if (c == '"' && nameEnd != std::string_view::npos) quoted = !quoted;
        if (c == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = trimmed(line.substr(0, nameEnd));
    // A group ("item1.TEL") ties properties together for their writer; the property stands.
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name.remove_prefix(dot + 1);
    return ContentLine{upperAscii(name), line.substr(nameEnd, colon - nameEnd),
                       line.substr(colon + 1)};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Quoted-printable (RFC 2045); the soft line breaks were joined when the line was read.
std::string quotedPrintableDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string unescaped(std::string_view text, bool crlf) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n' || next == 'N')
            out += crlf ? "\r\n" : "\n";
        else if (next == 'r')
            out += '\r';
        else
            out += next;
    }
    return out;
}

// Splits a structured value or a list at the `separator`s that are not escaped.
std::vector<std::string_view> components(std::string_view value, char separator = ';') {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            ++i;
        } else if (value[i] == separator) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(value.substr(start));
    return parts;
}

// The unescaped parts of `value`, joined by `glue`; empty parts are left out unless `all`.
std::string joinedParts(std::string_view value, char separator, std::string_view glue, bool crlf,
                        bool all = false) {
    std::string joined;
    bool first = true;
    for (const std::string_view part : components(value, separator)) {
        const std::string text = unescaped(part, crlf);
        if (text.empty() && !all) continue;
        if (!first) joined += glue;
        joined += text;
        first = false;
    }
    return joined;
}

bool isBinaryProperty(std::string_view name) {
    return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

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

class CardReader {
  public:
    CardReader(const std::string& source, std::ostream& warnings, ImportCounts& counts)
        : source_(source), warnings_(warnings), counts_(counts), builder_(counts) {}

    void begin(long long line) {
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
    void take(const ContentLine& line, long long number) {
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
                builder_.set(kName,
                             p.null ? std::nullopt : std::optional(unescaped(value, p.crlf)));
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
    void end(const std::function<void(const ContactRow&)>& visit) {
        // N stands in for a name that is missing or empty, but not for FN's NULL of ours.
        if (!structuredName_.empty() &&
            (!haveName_ || (builder_.has(kName) && builder_.isEmpty(kName))))
            builder_.set(kName, structuredName_);
        if (!haveAddress_ && labelProperty_) builder_.set(kAddress, *labelProperty_);
        const ContactRow& row = builder_.finish();
        if (!binary_.empty())
            warn(row, "left out " + listed(binary_) + " (binary values are not kept)");
        if (!unknown_.empty())
            warn(row, "left out " + listed(unknown_) + ", which no column holds");
        if (!duplicates_.empty())
            warn(row, "a second " + listed(duplicates_) + " is left out; keeping the first");
        visit(row);
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw ToolError(source_ + ", card " + std::to_string(cards_) + " (line " +
                        std::to_string(startLine_) + "): " + what + ".");
    }

  private:
    static void note(std::vector<std::string>& names, const std::string& name) {
        for (const std::string& known : names)
            if (known == name) return;
        names.push_back(name);
    }
    static std::string listed(const std::vector<std::string>& names) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return text;
    }

    [[nodiscard]] std::string onLine() const { return "line " + std::to_string(propertyLine_); }

    void warn(const ContactRow& row, const std::string& what) const {
        warnings_ << "varnolet-db: warning: " << source_ << ", card " << cards_;
        if (row[kName] && !row[kName]->empty()) warnings_ << " '" << *row[kName] << "'";
        warnings_ << " (line " << startLine_ << "): " << what << ".\n";
    }

    // The raw value after its transfer encoding and character set, checked to be UTF-8.
    std::string decoded(std::string_view raw, const Parameters& p) const {
        std::string bytes =
            p.encoding == "QUOTED-PRINTABLE" ? quotedPrintableDecoded(raw) : std::string(raw);
        if (!p.charset.empty() && !equalsIgnoringCase(p.charset, "UTF-8")) {
            auto converted = convertToUtf8(bytes, p.charset);
            if (!converted) {
                if (!isKnownEncoding(p.charset))
                    fail("the character set " + p.charset + " on " + onLine() + " is not known");
                fail("the value on " + onLine() + " is not valid " + p.charset);
            }
            bytes = std::move(*converted);
        }
        if (!isValidUtf8(bytes)) fail("the value on " + onLine() + " is not valid UTF-8");
        return bytes;
    }

    // A value that goes into Notes, as one text.
    static std::string textOf(std::string_view name, std::string_view value, const Parameters& p) {
        if (name == "ADR") return address(value, p);
        if (name == "ORG") return joinedParts(value, ';', ", ", p.crlf);
        if (name == "CATEGORIES" || name == "NICKNAME")
            return joinedParts(value, ',', ", ", p.crlf, true);
        if (name == "TEL" && p.value != "text" && value.starts_with("tel:"))
            return unescaped(value.substr(4), p.crlf);
        return unescaped(value, p.crlf);
    }

    // N's parts in the usual order: prefix, given, additional names, family name, suffix.
    static std::string nameFromParts(std::string_view value) {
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

    static std::string address(std::string_view value, const Parameters& p) {
        std::string joined = joinedParts(value, ';', p.crlf ? "\r\n" : "\n", p.crlf);
        if (joined.empty() && p.label) return *p.label;
        return joined;
    }

    const std::string& source_;
    std::ostream& warnings_;
    ImportCounts& counts_;
    ContactBuilder builder_;
    long long cards_ = 0;
    long long startLine_ = 0;
    long long propertyLine_ = 0;
    bool haveName_ = false;
    bool haveAddress_ = false;
    bool haveBirthday_ = false;
    bool haveJoining_ = false;
    std::string structuredName_;
    std::optional<std::string> labelProperty_;
    std::vector<std::string> binary_;
    std::vector<std::string> unknown_;
    std::vector<std::string> duplicates_;
};

// True when the line could be a piece of a vCard 2.1 BASE64 value, which may go on over
// lines that do not begin with a blank until an empty line.
bool isBase64Line(std::string_view line) {
    return line.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t") ==
           std::string_view::npos;
}

// True when the parameters of a line (what stands before its first colon) name
// quoted-printable, whose lines end in "=" where the writer broke them.
bool isQuotedPrintableLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    const std::string head = upperAscii(line.substr(0, colon));
    return head.find("QUOTED-PRINTABLE") != std::string::npos;
}

// Reads physical lines from a stream buffer; the line break (LF or CR LF) is not kept.
// With `keep` false the line is read past without being stored.
bool readPhysicalLine(std::streambuf& in, std::string& line, bool keep) {
    line.clear();
    int c = in.sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    while (c != std::char_traits<char>::eof() && c != '\n') {
        if (keep) line += static_cast<char>(c);
        c = in.sbumpc();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

std::optional<std::string> fullDate(std::string_view text) {
    text = trimmed(text);
    if (const std::size_t t = text.find('T'); t != std::string_view::npos) text = text.substr(0, t);
    std::string digits;
    if (text.size() == 8) {
        digits = text;
    } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
                 std::string(text.substr(8, 2));
    } else {
        return std::nullopt;
    }
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int year = std::stoi(digits.substr(0, 4));
    const auto month = static_cast<unsigned>(std::stoi(digits.substr(4, 2)));
    const auto day = static_cast<unsigned>(std::stoi(digits.substr(6, 2)));
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
}

void VcardWriter::write(const ContactRow& row) {
    const bool v4 = version_ == VcardVersion::v4;
    std::uint32_t& occurrence = seen_[rowHash(row, 0, 0xcbf29ce484222325ULL)];
    const std::string uid = uuidOf(rowHash(row, occurrence, 0xcbf29ce484222325ULL),
                                   rowHash(row, occurrence, 0x84222325cbf29ce4ULL));
    ++occurrence;

    out_ << "BEGIN:VCARD\r\nVERSION:" << (v4 ? "4.0" : "3.0") << "\r\n";
    out_ << "UID:urn:uuid:" << uid << "\r\n";
    if (row[kName])
        writeText(out_, "FN", row[kName]);
    else
        out_ << "FN;" << kNullParameter << "=TRUE:\r\n";
    writeLine(out_, "N:" + structuredName(row[kName]));
    if (const auto& address = row[kAddress]) {
        const bool crlf = breaksAreCrLf(*address);
        writeLine(out_, "ADR" + newlineParameter(crlf) + ":;;" + escaped(*address, crlf) + ";;;;");
    }
    if (const auto& birthday = row[kBirthday]) {
        if (const auto date = isoDate(*birthday))
            writeLine(out_,
                      "BDAY:" + (v4 ? date->substr(0, 4) + date->substr(5, 2) + date->substr(8, 2)
                                    : *date));
        else
            writeText(out_, "BDAY;VALUE=text", birthday);
    }
    writeText(out_, "EMAIL", row[kEmail]);
    for (const auto& [column, type] : {std::pair{kMobile, "cell"}, std::pair{kPhone, "voice"}}) {
        const auto& number = row[column];
        const bool text = v4 || (number && isTelUri(*number));
        writeText(out_, std::string(text ? "TEL;VALUE=text;TYPE=" : "TEL;TYPE=") + type, number);
    }
    if (row[kNotes]) {
        const SplitNotes notes = splitNotes(*row[kNotes]);
        writeText(out_, "NOTE", notes.text);
        writeText(out_, kJoiningDate, row[kJoining]);
        for (const LabelledValue& value : notes.values) writeNotesValue(out_, value, version_);
    } else {
        writeText(out_, kJoiningDate, row[kJoining]);
    }
    out_ << "END:VCARD\r\n";
}

void readVcards(std::istream& in, const std::string& source,
                const std::function<void(const ContactRow&)>& visit, std::ostream& warnings,
                ImportCounts& counts) {
    std::optional<Utf8Input> buffer;
    try {
        buffer.emplace(in, "");
    } catch (const std::runtime_error& error) {
        throw ToolError(source + ": " + error.what() + ".");
    }
    CardReader card(source, warnings, counts);
    bool inside = false;
    int nesting = 0;
    bool skippingBase64 = false;
    long long lineNumber = 0;

    auto handle = [&](std::string_view line, long long number) {
        if (line.empty()) {
            skippingBase64 = false;
            return;
        }
        if (skippingBase64 && isBase64Line(line)) return;
        skippingBase64 = false;
        const auto content = splitLine(line);
        if (!content) {
            if (!inside)
                throw ToolError(source + ", line " + std::to_string(number) +
                                ": not a vCard content line.");
            card.fail("line " + std::to_string(number) + " is not a content line");
        }
        const std::string_view value = trimmed(content->value);
        if (content->name == "BEGIN" && equalsIgnoringCase(value, "VCARD")) {
            if (inside) {
                ++nesting;  // an embedded card (vCard 2.1 AGENT) is not a contact of its own
            } else {
                inside = true;
                card.begin(number);
            }
        } else if (content->name == "END" && equalsIgnoringCase(value, "VCARD")) {
            if (!inside)
                throw ToolError(source + ", line " + std::to_string(number) +
                                ": END:VCARD without BEGIN:VCARD.");
            if (nesting > 0) {
                --nesting;
            } else {
                inside = false;
                card.end(visit);
            }
        } else if (!inside) {
            throw ToolError(source + ", line " + std::to_string(number) +
                            ": content outside BEGIN:VCARD ... END:VCARD.");
        } else if (nesting == 0) {
            const std::string upper = upperAscii(content->parameters);
            if (upper.find("BASE64") != std::string::npos ||
                upper.find("ENCODING=B") != std::string::npos)
                skippingBase64 = true;
            card.take(*content, number);
        }
    };

    // Lines are joined as they come: a line that begins with a blank goes on the one
    // before (folding), and so does the line after a quoted-printable line that ends in "="
    // (a soft line break). Only one logical line is held at a time, and the value of a
    // binary property, which is left out anyway, is not held at all.
    std::string physical;
    std::string logical;
    long long logicalLine = 0;
    bool have = false;
    bool discard = false;
    try {
        while (readPhysicalLine(*buffer, physical, true)) {
            ++lineNumber;
            const bool folded = !physical.empty() && (physical[0] == ' ' || physical[0] == '\t');
            if (have && folded) {
                if (!discard) logical.append(physical, 1);
                continue;
            }
            if (have && !discard && !logical.empty() && logical.back() == '=' &&
                isQuotedPrintableLine(logical)) {
                logical.pop_back();
                logical += physical;
                continue;
            }
            if (have) handle(logical, logicalLine);
            logical = physical;
            logicalLine = lineNumber;
            have = true;
            const std::size_t nameEnd = logical.find_first_of(";:");
            std::string_view name = std::string_view(logical).substr(0, nameEnd);
            if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
                name.remove_prefix(dot + 1);
            const std::size_t colon = logical.find(':');
            discard = colon != std::string::npos && isBinaryProperty(upperAscii(trimmed(name)));
            if (discard) logical.resize(colon + 1);
        }
    } catch (const std::runtime_error& error) {
        if (dynamic_cast<const ToolError*>(&error)) throw;
        throw ToolError(source + ", line " + std::to_string(lineNumber + 1) + ": " + error.what() +
                        ".");
    }
    if (have) handle(logical, logicalLine);
    if (inside) card.fail("the card has no END:VCARD");
}

}  // namespace varnolet::tools
