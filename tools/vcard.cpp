// SPDX-License-Identifier: MIT
#include "tools/vcard.h"

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tools/text_util.h"

namespace varnolet::tools {
namespace {

constexpr std::size_t kLineOctets = 75;
constexpr const char* kNullParameter = "X-VARNOLET-NULL";
constexpr const char* kNewlineParameter = "X-VARNOLET-NEWLINE";
constexpr const char* kJoiningDate = "X-VARNOLET-JOINING-DATE";

enum Column : std::size_t { kName, kAddress, kBirthday, kEmail, kJoining, kMobile, kPhone, kNotes };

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
// character is split.
void writeLine(std::ostream& out, std::string_view line) {
    std::size_t limit = kLineOctets;
    while (line.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0U) == 0x80U) --cut;
        out << line.substr(0, cut) << "\r\n ";
        line.remove_prefix(cut);
        limit = kLineOctets - 1;
    }
    out << line << "\r\n";
}

void writeText(std::ostream& out, std::string property, const std::optional<std::string>& value) {
    if (!value) return;
    const bool crlf = breaksAreCrLf(*value);
    if (crlf) property += std::string(";") + kNewlineParameter + "=CRLF";
    writeLine(out, property + ":" + escaped(*value, crlf));
}

// The text as a date of the basic format (YYYYMMDD) when it is an ISO date YYYY-MM-DD.
std::optional<std::string> basicDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                           std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                           std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    if (!date.ok()) return std::nullopt;
    return std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
           std::string(text.substr(8, 2));
}

struct Property {
    std::string name;                                    // upper case, group removed
    std::multimap<std::string, std::string> parameters;  // names upper case
    std::string value;

    [[nodiscard]] bool has(const std::string& parameter, std::string_view value = {}) const {
        auto [begin, end] = parameters.equal_range(parameter);
        for (auto it = begin; it != end; ++it)
            if (value.empty() || equalsIgnoringCase(it->second, value)) return true;
        return false;
    }
};

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// Parameter values may be lists; "TYPE=cell,voice" counts as two TYPE parameters.
void addParameter(Property& property, const std::string& name, const std::string& values) {
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= values.size(); ++i) {
        if (i < values.size() && values[i] == '"') quoted = !quoted;
        if (i == values.size() || (values[i] == ',' && !quoted)) {
            std::string value = values.substr(start, i - start);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            property.parameters.emplace(name, value);
            start = i + 1;
        }
    }
}

std::optional<Property> parseLine(const std::string& line) {
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos) return std::nullopt;
    Property property;
    property.value = line.substr(colon + 1);
    std::vector<std::string> parts;
    quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= colon; ++i) {
        if (i < colon && line[i] == '"') quoted = !quoted;
        if (i == colon || (line[i] == ';' && !quoted)) {
            parts.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string name = parts.front();
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name = name.substr(dot + 1);
    property.name = upper(name);
    for (std::size_t k = 1; k < parts.size(); ++k) {
        const std::size_t equals = parts[k].find('=');
        // vCard 3.0 writes bare types such as "TEL;CELL:".
        if (equals == std::string::npos)
            addParameter(property, "TYPE", parts[k]);
        else
            addParameter(property, upper(parts[k].substr(0, equals)), parts[k].substr(equals + 1));
    }
    return property;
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

// Splits a structured value at the semicolons that are not escaped.
std::vector<std::string_view> components(std::string_view value) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            ++i;
        } else if (value[i] == ';') {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(value.substr(start));
    return parts;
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

class CardReader {
  public:
    CardReader(const std::string& source, std::ostream& warnings)
        : source_(source), warnings_(warnings) {}

    void begin(long long line) {
        row_ = ContactRow{};
        seen_.clear();
        ++cards_;
        startLine_ = line;
    }

    void take(const Property& p) {
        if (!isValidUtf8(p.value)) fail("a value is not valid UTF-8");
        const bool crlf = p.has(kNewlineParameter, "CRLF");
        if (p.name == "FN") {
            if (once(kName, p.name))
                row_[kName] =
                    p.has(kNullParameter) ? std::nullopt : std::optional(unescaped(p.value, crlf));
        } else if (p.name == "ADR") {
            if (once(kAddress, p.name)) row_[kAddress] = address(p, crlf);
        } else if (p.name == "BDAY") {
            if (once(kBirthday, p.name)) {
                const std::string text = unescaped(p.value, crlf);
                const bool digits =
                    text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos;
                row_[kBirthday] =
                    (digits && !p.has("VALUE", "text"))
                        ? text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2)
                        : text;
            }
        } else if (p.name == "EMAIL") {
            if (once(kEmail, p.name)) row_[kEmail] = unescaped(p.value, crlf);
        } else if (p.name == kJoiningDate) {
            if (once(kJoining, p.name)) row_[kJoining] = unescaped(p.value, crlf);
        } else if (p.name == "TEL") {
            std::string number = unescaped(p.value, crlf);
            if (!p.has("VALUE", "text") && number.rfind("tel:", 0) == 0) number.erase(0, 4);
            const Column column = p.has("TYPE", "cell") ? kMobile : kPhone;
            if (once(column, column == kMobile ? "TEL;TYPE=cell" : "TEL"))
                row_[column] = std::move(number);
        } else if (p.name == "NOTE") {
            if (once(kNotes, p.name)) row_[kNotes] = unescaped(p.value, crlf);
        }
    }

    [[nodiscard]] const ContactRow& row() const { return row_; }

    [[noreturn]] void fail(const std::string& what) const {
        throw ToolError(source_ + ", card " + std::to_string(cards_) + " (line " +
                        std::to_string(startLine_) + "): " + what + ".");
    }

  private:
    bool once(Column column, const std::string& what) {
        if (seen_.insert(column).second) return true;
        if (warned_.insert(what).second)
            warnings_ << "varnolet-db: warning: " << source_ << ": a card has more than one "
                      << what << "; keeping the first.\n";
        return false;
    }

    static std::string address(const Property& p, bool crlf) {
        std::string joined;
        for (const std::string_view part : components(p.value)) {
            const std::string text = unescaped(part, crlf);
            if (text.empty()) continue;
            if (!joined.empty()) joined += crlf ? "\r\n" : "\n";
            joined += text;
        }
        if (joined.empty()) {
            auto label = p.parameters.find("LABEL");
            if (label != p.parameters.end()) return caretDecoded(label->second);
        }
        return joined;
    }

    const std::string& source_;
    std::ostream& warnings_;
    ContactRow row_;
    std::set<Column> seen_;
    std::set<std::string> warned_;
    long long cards_ = 0;
    long long startLine_ = 0;
};

}  // namespace

void writeVcard(std::ostream& out, const ContactRow& row) {
    out << "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    if (row[kName])
        writeText(out, "FN", row[kName]);
    else
        out << "FN;" << kNullParameter << "=TRUE:\r\n";
    if (const auto& address = row[kAddress]) {
        const bool crlf = breaksAreCrLf(*address);
        writeLine(out, std::string("ADR") +
                           (crlf ? std::string(";") + kNewlineParameter + "=CRLF" : std::string()) +
                           ":;;" + escaped(*address, crlf) + ";;;;");
    }
    if (const auto& birthday = row[kBirthday]) {
        if (const auto date = basicDate(*birthday))
            writeLine(out, "BDAY:" + *date);
        else
            writeText(out, "BDAY;VALUE=text", birthday);
    }
    writeText(out, "EMAIL", row[kEmail]);
    writeText(out, "TEL;VALUE=text;TYPE=cell", row[kMobile]);
    writeText(out, "TEL;VALUE=text;TYPE=voice", row[kPhone]);
    writeText(out, "NOTE", row[kNotes]);
    writeText(out, kJoiningDate, row[kJoining]);
    out << "END:VCARD\r\n";
}

void readVcards(std::istream& in, const std::string& source,
                const std::function<void(const ContactRow&)>& visit, std::ostream& warnings) {
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();

    CardReader card(source, warnings);
    bool inside = false;
    int nesting = 0;
    long long lineNumber = 0;
    std::size_t position = 0;
    auto nextPhysical = [&](std::string& line) {
        if (position >= text.size()) return false;
        std::size_t end = text.find('\n', position);
        if (end == std::string::npos) end = text.size();
        line = text.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        position = end + 1;
        ++lineNumber;
        return true;
    };

    std::string physical;
    std::string logical;
    long long logicalLine = 0;
    bool have = false;
    auto handle = [&](const std::string& line, long long number) {
        if (line.empty()) return;
        const auto property = parseLine(line);
        if (!property) {
            if (!inside)
                throw ToolError(source + ", line " + std::to_string(number) +
                                ": not a vCard content line.");
            card.fail("line " + std::to_string(number) + " is not a content line");
        }
        if (property->name == "BEGIN" && equalsIgnoringCase(property->value, "VCARD")) {
            if (inside) {
                ++nesting;  // an embedded card (vCard 2.1 AGENT) is not a contact of its own
            } else {
                inside = true;
                card.begin(number);
            }
        } else if (property->name == "END" && equalsIgnoringCase(property->value, "VCARD")) {
            if (!inside)
                throw ToolError(source + ", line " + std::to_string(number) +
                                ": END:VCARD without BEGIN:VCARD.");
            if (nesting > 0) {
                --nesting;
            } else {
                inside = false;
                visit(card.row());
            }
        } else if (!inside) {
            throw ToolError(source + ", line " + std::to_string(number) +
                            ": content outside BEGIN:VCARD ... END:VCARD.");
        } else if (nesting == 0) {
            card.take(*property);
        }
    };
    while (nextPhysical(physical)) {
        if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t') && have) {
            logical += physical.substr(1);
            continue;
        }
        if (have) handle(logical, logicalLine);
        logical = physical;
        logicalLine = lineNumber;
        have = true;
    }
    if (have) handle(logical, logicalLine);
    if (inside) card.fail("the card has no END:VCARD");
}

}  // namespace varnolet::tools
