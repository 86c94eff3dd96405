// SPDX-License-Identifier: MIT
#include "formats/csv.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "contact/contact_table.h"
#include "formats/text_util.h"

namespace varnolet::tools {
namespace {

enum Column : std::size_t { kName, kAddress, kBirthday, kEmail, kJoining, kMobile, kPhone, kNotes };

constexpr std::array<std::string_view, kFieldCount> kCaptions = {
    "Name", "Address", "Birthday", "E-mail", "Joining Date", "Mobile", "Phone Number", "Notes"};

void writeField(std::ostream& out, const std::optional<std::string>& value) {
    if (!value) return;
    if (!value->empty() && value->find_first_of(",\"\r\n") == std::string::npos) {
        out << *value;
        return;
    }
    out << '"';
    for (const char c : *value) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

// The characters of the input: first a text read ahead, then the stream buffer.
class CharInput {
  public:
    explicit CharInput(std::streambuf& buffer) : buffer_(buffer) {}
    void putBack(std::string text) {
        ahead_ = std::move(text);
        position_ = 0;
    }
    int get() {
        if (position_ < ahead_.size()) {
            const auto c = static_cast<unsigned char>(ahead_[position_++]);
            if (position_ == ahead_.size()) std::string().swap(ahead_);
            return c;
        }
        return buffer_.sbumpc();
    }
    int peek() {
        if (position_ < ahead_.size()) return static_cast<unsigned char>(ahead_[position_]);
        return buffer_.sgetc();
    }

  private:
    std::streambuf& buffer_;
    std::string ahead_;
    std::size_t position_ = 0;
};

constexpr int kEnd = std::char_traits<char>::eof();

// Reads the first record as it stands, to find its separator before it is parsed.
std::string firstRecord(CharInput& in) {
    std::string text;
    bool quoted = false;
    for (int c = in.get(); c != kEnd; c = in.get()) {
        text += static_cast<char>(c);
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '\n' || c == '\r')) {
            if (c == '\r' && in.peek() == '\n') text += static_cast<char>(in.get());
            break;
        }
    }
    return text;
}

// The separator that the header uses most outside quotes: comma, semicolon or tab.
char separatorOf(std::string_view header) {
    std::size_t comma = 0;
    std::size_t semicolon = 0;
    std::size_t tab = 0;
    bool quoted = false;
    for (const char c : header) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        comma += c == ',';
        semicolon += c == ';';
        tab += c == '\t';
    }
    if (semicolon > comma && semicolon >= tab) return ';';
    if (tab > comma && tab > semicolon) return '\t';
    return ',';
}

std::string separatorName(char separator) {
    return separator == '\t' ? "tab" : std::string("'") + separator + "'";
}

// One record of RFC 4180 fields, handed over field by field: `wanted` says which fields
// to keep, `take` gets each kept one. The others are read past without being stored, so that
// a record of millions of fields costs no more than its longest kept field.
class RecordReader {
  public:
    RecordReader(CharInput& in, const std::string& source, char separator)
        : in_(in), source_(source), separator_(separator) {}

    struct Record {
        std::size_t fields = 0;
        std::size_t skippedValues = 0;  // fields read past that held a value
        bool blank = false;             // an empty line
    };

    bool next(const std::function<bool(std::size_t)>& wanted,
              const std::function<void(std::size_t, std::string&, bool)>& take, Record& record) {
        record = Record{};
        if (in_.peek() == kEnd) return false;
        ++record_;
        startLine_ = line_;
        std::string text;
        bool quoted = false;
        bool afterQuote = false;
        bool any = false;      // the field has a character or quotes
        bool hasText = false;  // the field has a character
        bool keep = wanted(0);
        auto endField = [&] {
            if (keep)
                take(record.fields, text, quoted);
            else if (hasText)
                ++record.skippedValues;
            ++record.fields;
            text.clear();
            quoted = afterQuote = any = hasText = false;
            keep = wanted(record.fields);
        };
        while (true) {
            const int c = in_.get();
            if (c == kEnd) {
                if (quoted && !afterQuote) fail("a quoted field is not closed");
                record.blank = record.fields == 0 && !any;
                endField();
                return true;
            }
            if (quoted && !afterQuote) {
                if (c == '"') {
                    if (in_.peek() == '"') {
                        in_.get();
                        if (keep) text += '"';
                    } else {
                        afterQuote = true;
                    }
                } else {
                    if (c == '\n') ++line_;
                    hasText = true;
                    if (keep) text += static_cast<char>(c);
                }
                continue;
            }
            if (c == separator_) {
                endField();
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && in_.peek() == '\n') in_.get();
                ++line_;
                record.blank = record.fields == 0 && !any;
                endField();
                return true;
            } else if (afterQuote) {
                fail("text follows a closing quote");
            } else if (c == '"' && !any) {
                quoted = any = true;
            } else if (c == '"') {
                fail("a quote stands inside an unquoted field");
            } else {
                any = hasText = true;
                if (keep) text += static_cast<char>(c);
            }
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw ToolError(source_ + ", record " + std::to_string(record_) + " (line " +
                        std::to_string(startLine_) + "): " + what + ".");
    }

  private:
    CharInput& in_;
    const std::string& source_;
    char separator_;
    long long record_ = 0;
    long long line_ = 1;
    long long startLine_ = 1;
};

// ---------------------------------------------------------------------------------------
// What a header stands for

enum class Kind {
    kColumn,        // a column of ours; a second value for it goes into Notes under `label`
    kNamePart,      // a part of the name, for a contact whose Name is empty
    kAddressPart,   // a part of an address of `group`
    kEmail,         // Google's "E-mail N - Value", typed by the group's type field
    kPhone,         // Google's "Phone N - Value", typed by the group's type field
    kLabel,         // a labelled line of Notes
    kOrganisation,  // the company (part 0) or department (part 1) of `group`
    kType,          // the type of a group's values
    kLeaveOut,      // left out on request
};

enum NamePart : int { kPrefix, kGiven, kMiddle, kFamily, kSuffix, kNameParts };
// Address parts in the order of a vCard ADR, then Google's formatted form.
enum AddressPart : int {
    kPoBox,
    kExtended,
    kStreet,
    kStreet2,
    kStreet3,
    kCity,
    kRegion,
    kPostalCode,
    kCountry,
    kFormatted,
    kAddressParts
};

struct Target {
    Kind kind = Kind::kLabel;
    std::size_t column = 0;
    int part = 0;
    std::string group;  // the key of the group (an address, or Google's "phone 1")
    std::string_view label;
};

// The label of a second value for `column`, in Notes.
std::string_view takenLabel(std::size_t column) {
    constexpr std::array<std::string_view, kFieldCount> kLabels = {
        "Other name", "Address", "Birthday", "E-mail", "Joining Date", "Mobile", "Phone", "Note"};
    return kLabels[column];
}

const std::map<std::string, Target>& simpleHeaders() {
    static const std::map<std::string, Target> kHeaders = [] {
        std::map<std::string, Target> headers;
        auto column = [&](const char* name, std::size_t index, std::string_view label) {
            headers[name] = Target{Kind::kColumn, index, 0, {}, label};
        };
        auto namePart = [&](const char* name, int part) {
            headers[name] = Target{Kind::kNamePart, 0, part, {}, {}};
        };
        auto label = [&](const char* name, std::string_view text) {
            headers[name] = Target{Kind::kLabel, 0, 0, {}, text};
        };
        auto organisation = [&](const char* name, int part) {
            headers[name] = Target{Kind::kOrganisation, 0, part, "organization", {}};
        };
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            column(lowerAscii(kColumnNames[i]).c_str(), i, takenLabel(i));
            column(lowerAscii(kCaptions[i]).c_str(), i, takenLabel(i));
        }
        // Outlook
        column("e-mail address", kEmail, "E-mail");
        column("e-mail 2 address", kEmail, "E-mail");
        column("e-mail 3 address", kEmail, "E-mail");
        column("mobile phone", kMobile, "Mobile");
        for (const char* name : {"business phone", "business phone 2", "company main phone"})
            column(name, kPhone, "Work phone");
        for (const char* name : {"home phone", "home phone 2"}) column(name, kPhone, "Home phone");
        for (const char* name : {"primary phone", "other phone", "car phone", "callback",
                                 "radio phone", "assistant's phone"})
            column(name, kPhone, "Phone");
        label("business fax", "Work fax");
        label("home fax", "Home fax");
        label("other fax", "Fax");
        label("pager", "Pager");
        namePart("title", kPrefix);
        namePart("first name", kGiven);
        namePart("middle name", kMiddle);
        namePart("last name", kFamily);
        namePart("suffix", kSuffix);
        organisation("company", 0);
        organisation("department", 1);
        label("job title", "Title");
        label("web page", "Web page");
        label("personal web page", "Web page");
        label("categories", "Categories");
        // Google Contacts, the older and the newer export
        namePart("given name", kGiven);
        namePart("additional name", kMiddle);
        namePart("family name", kFamily);
        namePart("name prefix", kPrefix);
        namePart("name suffix", kSuffix);
        label("nickname", "Nickname");
        organisation("organization name", 0);
        organisation("organization department", 1);
        label("organization title", "Title");
        label("group membership", "Categories");
        label("labels", "Categories");
        label("given name yomi", "Phonetic first name");
        label("additional name yomi", "Phonetic middle name");
        label("family name yomi", "Phonetic last name");
        label("phonetic first name", "Phonetic first name");
        label("phonetic middle name", "Phonetic middle name");
        label("phonetic last name", "Phonetic last name");
        return headers;
    }();
    return kHeaders;
}

std::optional<int> addressPartNamed(std::string_view part) {
    static const std::map<std::string_view, int> kParts = {{"po box", kPoBox},
                                                           {"address po box", kPoBox},
                                                           {"extended address", kExtended},
                                                           {"street", kStreet},
                                                           {"street 2", kStreet2},
                                                           {"street 3", kStreet3},
                                                           {"city", kCity},
                                                           {"state", kRegion},
                                                           {"region", kRegion},
                                                           {"postal code", kPostalCode},
                                                           {"country/region", kCountry},
                                                           {"country", kCountry},
                                                           {"formatted", kFormatted}};
    const auto found = kParts.find(part);
    if (found == kParts.end()) return std::nullopt;
    return found->second;
}

// What `header` (trimmed, lower case) stands for, when it is one we know.
std::optional<Target> targetOf(const std::string& header) {
    const auto& simple = simpleHeaders();
    if (const auto found = simple.find(header); found != simple.end()) return found->second;
    // Outlook's addresses: "Home Street", "Business Postal Code", "Other Country/Region".
    for (const char* group : {"home", "business", "other"}) {
        const std::string prefix = std::string(group) + " ";
        if (!header.starts_with(prefix)) continue;
        if (const auto part = addressPartNamed(std::string_view(header).substr(prefix.size())))
            return Target{Kind::kAddressPart, 0, *part, group, {}};
    }
    // Google's numbered groups: "Phone 1 - Value", "Address 2 - City", "E-mail 1 - Type".
    const std::size_t dash = header.find(" - ");
    if (dash == std::string::npos) return std::nullopt;
    const std::string group = header.substr(0, dash);
    const std::string part = header.substr(dash + 3);
    const std::size_t blank = group.rfind(' ');
    if (blank == std::string::npos ||
        group.find_first_not_of("0123456789", blank + 1) != std::string::npos)
        return std::nullopt;
    const std::string kind = group.substr(0, blank);
    if (part == "type" || part == "label") return Target{Kind::kType, 0, 0, group, {}};
    if (kind == "e-mail" && part == "value") return Target{Kind::kEmail, 0, 0, group, {}};
    if (kind == "phone" && part == "value") return Target{Kind::kPhone, 0, 0, group, {}};
    if (kind == "website" && part == "value") return Target{Kind::kLabel, 0, 0, group, "Web page"};
    if (kind == "organization" && (part == "name" || part == "department"))
        return Target{Kind::kOrganisation, 0, part == "name" ? 0 : 1, group, {}};
    if (kind == "organization" && part == "title")
        return Target{Kind::kLabel, 0, 0, group, "Title"};
    if (kind == "address")
        if (const auto addressPart = addressPartNamed(part))
            return Target{Kind::kAddressPart, 0, *addressPart, group, {}};
    return std::nullopt;
}

// Google separates several values of one field with " ::: ".
template <typename Visit>
void forEachValue(const std::string& text, Visit visit) {
    constexpr std::string_view kGlue = " ::: ";
    std::size_t start = 0;
    while (true) {
        const std::size_t glue = text.find(kGlue, start);
        visit(text.substr(start, glue == std::string::npos ? std::string::npos : glue - start));
        if (glue == std::string::npos) return;
        start = glue + kGlue.size();
    }
}

// Google's groups ("* myContacts ::: Friends", a star marking its own) as one list, in the
// form a vCard's CATEGORIES takes.
std::string categoriesOf(const std::string& text) {
    std::string list;
    forEachValue(text, [&](std::string one) {
        if (one.starts_with("* ")) one.erase(0, 2);
        if (one.empty()) return;
        if (!list.empty()) list += ", ";
        list += one;
    });
    return list;
}

bool mentions(const std::string& type, std::string_view word) {
    return lowerAscii(type).find(word) != std::string::npos;
}

std::string_view addressLabel(const std::string& group, const std::string& type) {
    if (group == "home" || mentions(type, "home")) return "Home address";
    if (group == "business" || mentions(type, "work")) return "Work address";
    return "Address";
}

struct Mapped {
    std::size_t field;
    Target target;
    std::string header;
};

std::string listed(const std::vector<std::string>& names, std::size_t total) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + (names[i].empty() ? std::string("(no name)") : names[i]);
    if (total > names.size()) text += " and " + std::to_string(total - names.size()) + " more";
    return text;
}

}  // namespace

std::optional<std::size_t> columnNamed(std::string_view name) {
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (equalsIgnoringCase(name, kColumnNames[i]) || equalsIgnoringCase(name, kCaptions[i]))
            return i;
    return std::nullopt;
}

std::string everyColumnName() {
    std::string names;
    for (const std::string_view name : kColumnNames) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

CsvWriter::CsvWriter(std::ostream& out, bool excel) : out_(out) {
    if (excel) out_ << "\xEF\xBB\xBF";
    for (int i = 0; i < kFieldCount; ++i)
        out_ << (i ? "," : "") << kColumnNames[static_cast<std::size_t>(i)];
    out_ << "\r\n";
}

void CsvWriter::write(const ContactRow& row) {
    for (int i = 0; i < kFieldCount; ++i) {
        if (i) out_ << ',';
        writeField(out_, row[static_cast<std::size_t>(i)]);
    }
    out_ << "\r\n";
}

void readCsv(std::istream& in, const std::string& source, const CsvReadOptions& options,
             const std::function<void(const ContactRow&)>& visit, std::ostream& warnings,
             ImportCounts& counts) {
    std::optional<Utf8Input> buffer;
    try {
        buffer.emplace(in, options.encoding);
    } catch (const std::runtime_error& error) {
        throw ToolError(source + ": " + error.what() + ".");
    }
    const bool utf8 = equalsIgnoringCase(buffer->encoding(), "UTF-8");
    const std::string advice =
        utf8 && !buffer->hadByteOrderMark()
            ? " (for a file in another encoding, name it: --encoding windows-1252)"
            : "";
    CharInput input(*buffer);
    try {
        std::string header = firstRecord(input);
        if (header.empty()) throw ToolError(source + " is empty; it needs a header row.");
        const char separator = separatorOf(header);
        input.putBack(std::move(header));
        RecordReader reader(input, source, separator);

        // The header: each field mapped as it comes, so that its width costs nothing.
        std::vector<Mapped> mapped;
        std::vector<std::string> unknown;
        std::size_t unknownCount = 0;
        std::map<std::string, std::size_t> directColumns;
        // Outlook's "0/0/00" means no birthday, but only in a file with Outlook's headers: in
        // any other it is a text someone stored, which must come back as it went out.
        bool outlook = false;
        RecordReader::Record record;
        reader.next(
            [](std::size_t) { return true; },
            [&](std::size_t field, std::string& text, bool) {
                if (!isValidUtf8(text)) reader.fail("the header is not valid UTF-8" + advice);
                const std::string name(trimmed(text));
                const std::string key = lowerAscii(name);
                std::optional<Target> target;
                for (const auto& [from, to] : options.map) {
                    if (!equalsIgnoringCase(trimmed(from), name)) continue;
                    if (to.empty())
                        target = Target{Kind::kLeaveOut, 0, 0, {}, {}};
                    else
                        target = Target{
                            Kind::kColumn, *columnNamed(to), 0, {}, takenLabel(*columnNamed(to))};
                }
                if (!target) target = targetOf(key);
                outlook = outlook || key == "first name" || key == "e-mail address";
                if (!target) {
                    if (unknown.size() < 20) unknown.push_back(name);
                    ++unknownCount;
                    return;
                }
                if (target->kind == Kind::kColumn && simpleHeaders().contains(key) &&
                    !directColumns.emplace(key, field).second)
                    reader.fail("the header names the column " + name + " twice");
                mapped.push_back({field, *target, name});
            },
            record);
        const std::size_t width = record.fields;
        for (const auto& [from, to] : options.map) {
            bool found = false;
            for (const Mapped& m : mapped)
                found = found || equalsIgnoringCase(m.header, trimmed(from));
            if (!found) {
                std::string message = source + ": --map names the header '";
                message.append(from).append("', which the header row does not have.");
                throw ToolError(message);
            }
        }

        std::array<bool, kFieldCount> covered{};
        std::size_t matched = 0;
        for (const Mapped& m : mapped) {
            switch (m.target.kind) {
                case Kind::kColumn:
                    covered[m.target.column] = true;
                    break;
                case Kind::kNamePart:
                    covered[kName] = true;
                    break;
                case Kind::kAddressPart:
                    covered[kAddress] = true;
                    break;
                case Kind::kEmail:
                    covered[kEmail] = true;
                    break;
                case Kind::kPhone:
                    covered[kMobile] = covered[kPhone] = true;
                    break;
                default:
                    break;
            }
            if (m.target.kind != Kind::kLeaveOut) ++matched;
        }
        if (std::none_of(covered.begin(), covered.end(), [](bool b) { return b; }))
            throw ToolError(
                source + ": separator " + separatorName(separator) + ", " + std::to_string(width) +
                " column" + (width == 1 ? "" : "s") + ", " + std::to_string(matched) +
                " matched: no header names a contact column. Headers are read as the column "
                "names (" +
                everyColumnName() +
                "), the window's captions (E-mail, Joining Date, Phone Number, ...) and the "
                "headers "
                "of Google Contacts and Outlook; --map 'Header=Column' maps others. The headers "
                "found: " +
                listed(unknown, unknownCount) + ".");
        std::string missing;
        for (std::size_t i = 0; i < kFieldCount; ++i)
            if (!covered[i])
                missing += (missing.empty() ? "" : ", ") + std::string(kColumnNames[i]);
        if (!missing.empty())
            warnings << "varnolet-db: warning: " << source << ": no column for " << missing
                     << "; left empty (NULL).\n";
        if (unknownCount > 0)
            warnings << "varnolet-db: warning: " << source << ": leaving out the column(s) "
                     << listed(unknown, unknownCount) << ", which no contact column holds.\n";

        // Fields come in order, so one cursor into the mapped headers finds each field's slot.
        std::vector<std::optional<std::string>> values(mapped.size());
        std::map<std::string, std::size_t> typeSlot;
        for (std::size_t s = 0; s < mapped.size(); ++s)
            if (mapped[s].target.kind == Kind::kType) typeSlot[mapped[s].target.group] = s;
        auto typeOf = [&](const std::string& group) -> std::string {
            const auto found = typeSlot.find(group);
            return found == typeSlot.end() ? std::string() : values[found->second].value_or("");
        };

        ContactBuilder builder(counts);
        std::size_t cursor = 0;
        auto wanted = [&](std::size_t field) {
            while (cursor < mapped.size() && mapped[cursor].field < field) ++cursor;
            return cursor < mapped.size() && mapped[cursor].field == field;
        };
        auto take = [&](std::size_t, std::string& text, bool quoted) {
            if (!isValidUtf8(text)) reader.fail("it is not valid UTF-8" + advice);
            if (text.empty() && !quoted)
                values[cursor].reset();
            else
                values[cursor] = std::move(text);
        };
        while (true) {
            cursor = 0;
            for (auto& value : values) value.reset();
            if (!reader.next(wanted, take, record)) break;
            if (record.blank && width > 1) continue;
            if (record.fields != width)
                reader.fail("it has " + std::to_string(record.fields) + " fields, the header " +
                            std::to_string(width));
            counts.leftOut += static_cast<long long>(record.skippedValues);

            builder.reset();
            std::array<std::string, kNameParts> nameParts;
            std::map<std::string, std::array<std::string, kAddressParts>> addresses;
            std::vector<std::string> addressOrder;
            std::map<std::string, std::array<std::string, 2>> organisations;
            std::vector<std::string> organisationOrder;
            for (std::size_t s = 0; s < mapped.size(); ++s) {
                auto& value = values[s];
                const Target& target = mapped[s].target;
                switch (target.kind) {
                    case Kind::kColumn:
                        // Outlook writes "0/0/00" for a birthday it does not know.
                        if (outlook && target.column == kBirthday && value == "0/0/00")
                            value.reset();
                        builder.offer(target.column, std::move(value), target.label);
                        break;
                    case Kind::kNamePart:
                        if (value) nameParts[static_cast<std::size_t>(target.part)] = *value;
                        break;
                    case Kind::kAddressPart:
                        if (value && !value->empty()) {
                            if (!addresses.contains(target.group))
                                addressOrder.push_back(target.group);
                            addresses[target.group][static_cast<std::size_t>(target.part)] = *value;
                        }
                        break;
                    case Kind::kEmail:
                    case Kind::kPhone:
                        if (!value) break;
                        forEachValue(*value, [&](const std::string& one) {
                            const std::string type = typeOf(target.group);
                            const bool home = mentions(type, "home");
                            const bool work = mentions(type, "work");
                            if (target.kind == Kind::kEmail) {
                                builder.offer(kEmail, one,
                                              home   ? "Home e-mail"
                                              : work ? "Work e-mail"
                                                     : "E-mail");
                            } else if (mentions(type, "fax")) {
                                builder.addToNotes(home   ? "Home fax"
                                                   : work ? "Work fax"
                                                          : "Fax",
                                                   one);
                            } else if (mentions(type, "pager")) {
                                builder.addToNotes("Pager", one);
                            } else if (mentions(type, "mobile")) {
                                builder.offer(kMobile, one, "Mobile");
                            } else {
                                builder.offer(kPhone, one,
                                              home   ? "Home phone"
                                              : work ? "Work phone"
                                                     : "Phone");
                            }
                        });
                        break;
                    case Kind::kLabel:
                        if (value && target.label == "Categories")
                            builder.addToNotes(target.label, categoriesOf(*value));
                        else if (value)
                            builder.addToNotes(target.label, *value);
                        break;
                    case Kind::kOrganisation:
                        if (value && !value->empty()) {
                            if (!organisations.contains(target.group))
                                organisationOrder.push_back(target.group);
                            organisations[target.group][static_cast<std::size_t>(target.part)] =
                                *value;
                        }
                        break;
                    case Kind::kLeaveOut:
                        if (value && !value->empty()) ++counts.leftOut;
                        break;
                    case Kind::kType:
                        break;
                }
            }
            if (builder.isEmpty(kName)) {
                std::string name;
                for (const std::string& part : nameParts) {
                    if (part.empty()) continue;
                    if (!name.empty()) name += ' ';
                    name += part;
                }
                if (!name.empty()) builder.set(kName, name);
            }
            for (const std::string& group : addressOrder) {
                const auto& parts = addresses[group];
                std::string text = parts[kFormatted];
                if (text.empty()) {
                    for (int part = 0; part < kFormatted; ++part) {
                        const std::string& piece = parts[static_cast<std::size_t>(part)];
                        if (piece.empty()) continue;
                        if (!text.empty()) text += '\n';
                        text += piece;
                    }
                }
                builder.offer(kAddress, text, addressLabel(group, typeOf(group)));
            }
            // Company and department as one line, as a vCard's ORG holds them.
            for (const std::string& group : organisationOrder) {
                const auto& [company, department] = organisations[group];
                std::string both = company;
                if (!company.empty() && !department.empty()) both += ", ";
                both += department;
                builder.addToNotes("Organisation", both);
            }
            visit(builder.finish());
        }
    } catch (const ToolError&) {
        throw;
    } catch (const std::runtime_error& error) {
        throw ToolError(source + ": " + error.what() + ".");
    }
}

}  // namespace varnolet::tools
