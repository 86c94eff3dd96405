// SPDX-License-Identifier: MIT
#include "formats/vcard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <vector>

#include "formats/text_util.h"
#include "formats/vcard_cards.h"
#include "formats/vcard_lines.h"

namespace varnolet::tools {
namespace {

constexpr std::size_t kLineOctets = 75;
using vcard::kBlankParameter;
using vcard::kJoiningDate;
using vcard::kNewlineParameter;
using vcard::kNotesParameter;
using vcard::kNullParameter;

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

std::optional<std::string> yearlessDate(std::string_view text) {
    text = trimmed(text);
    if (!text.starts_with("--")) return std::nullopt;
    text.remove_prefix(2);
    std::string digits;
    if (text.size() == 4)
        digits = text;
    else if (text.size() == 5 && text[2] == '-')
        digits = std::string(text.substr(0, 2)) + std::string(text.substr(3, 2));
    else
        return std::nullopt;
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const auto month = static_cast<unsigned>(std::stoi(digits.substr(0, 2)));
    const auto day = static_cast<unsigned>(std::stoi(digits.substr(2, 2)));
    const std::chrono::year_month_day date{std::chrono::year(2000), std::chrono::month(month),
                                           std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    return "--" + digits.substr(0, 2) + "-" + digits.substr(2, 2);
}

void VcardWriter::write(const ContactRow& row) {
    const bool v4 = version_ == VcardVersion::v4;
    std::uint32_t& occurrence = seen_[rowHash(row, 0, 0xcbf29ce484222325ULL)];
    const std::string uid = uuidOf(rowHash(row, occurrence, 0xcbf29ce484222325ULL),
                                   rowHash(row, occurrence, 0x84222325cbf29ce4ULL));
    ++occurrence;

    out_ << "BEGIN:VCARD\r\nVERSION:" << (v4 ? "4.0" : "3.0") << "\r\n";
    out_ << "UID:urn:uuid:" << uid << "\r\n";
    const bool blank = std::all_of(row.begin(), row.end(),
                                   [](const auto& value) { return !value || value->empty(); });
    if (!row[kName])
        out_ << "FN;" << kNullParameter << "=TRUE:\r\n";
    else if (blank)
        out_ << "FN;" << kBlankParameter << "=TRUE:\r\n";
    else
        writeText(out_, "FN", row[kName]);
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
        else if (const auto day = yearlessDate(*birthday); day && *day == *birthday)
            // 3.0 has no date without a year; Apple's parameter names a year to leave out.
            writeLine(out_, v4 ? "BDAY:--" + day->substr(2, 2) + day->substr(5, 2)
                               : "BDAY;X-APPLE-OMIT-YEAR=1604:1604-" + day->substr(2));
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

void readVcards(std::istream& in, const std::string& source, const VcardReadOptions& options,
                const std::function<void(const ContactRow&)>& visit, std::ostream& warnings,
                ImportCounts& counts) {
    const std::unique_ptr<Utf8Input> buffer = openUtf8Input(in, source, options.encoding);
    const std::string windows1252Warning = guessedWindows1252Warning(source);
    if (buffer->guessedWindows1252()) warnings << windows1252Warning;
    vcard::FileEncoding file;
    file.declared = buffer->hadByteOrderMark() || !options.encoding.empty();
    const std::string encoding = upperAscii(buffer->encoding());
    file.decoded = encoding != "UTF-8" && encoding != "UTF8";
    if (file.decoded && !encoding.starts_with("UTF-16") && !encoding.starts_with("UTF16"))
        file.singleByte = buffer->encoding();
    vcard::CardAssembler card(source, warnings, counts, file, options.valueLimit);
    bool inside = false;
    int nesting = 0;
    bool skippingBase64 = false;

    auto handle = [&](std::string_view line, long long number) {
        if (line.empty()) {
            skippingBase64 = false;
            return;
        }
        if (skippingBase64 && vcard::isBase64Line(line)) return;
        skippingBase64 = false;
        const auto content = vcard::splitLine(line);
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

    vcard::LineReader lines(*buffer, options.valueLimit);
    std::string line;
    long long number = 0;
    try {
        while (lines.next(line, number)) handle(line, number);
    } catch (const vcard::LineTooLong& error) {
        if (inside) card.fail(error.what());
        throw ToolError(source + ": " + error.what() + ".");
    } catch (const ValueTooLong& error) {
        card.fail(error.what());
    } catch (const std::runtime_error& error) {
        if (dynamic_cast<const ToolError*>(&error)) throw;
        throw ToolError(source + ", line " + std::to_string(lines.physicalLines() + 1) + ": " +
                        error.what() + ".");
    }
    if (inside) card.fail("the card has no END:VCARD");
    if (card.guessedWindows1252() && !buffer->guessedWindows1252()) warnings << windows1252Warning;
}

}  // namespace varnolet::tools
