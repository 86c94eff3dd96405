// SPDX-License-Identifier: MIT
#include "formats/csv_rows.h"

#include <array>
#include <chrono>
#include <string_view>
#include <utility>

#include "formats/text_util.h"

namespace varnolet::tools::csv {
namespace {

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

// Outlook's date for one it does not know, in the forms its languages write.
bool isEmptyOutlookDate(std::string_view text) {
    text = trimmed(text);
    return text == "0/0/00" || text == "0.0.00" || text == "0-0-00";
}

std::optional<unsigned> number(std::string_view digits, std::size_t most) {
    if (digits.empty() || digits.size() > most ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

std::string twoDigits(unsigned value) {
    return std::string(1, static_cast<char>('0' + value / 10)) +
           static_cast<char>('0' + value % 10);
}

// YYYY-MM-DD (or --MM-DD without a year) when the parts make a real date.
std::optional<std::string> isoDate(std::optional<unsigned> year, unsigned month, unsigned day) {
    // A day without a year may be 29 February.
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year.value_or(2000))),
                                           std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    if (!year) return "--" + twoDigits(month) + "-" + twoDigits(day);
    return std::to_string(*year / 1000) + std::to_string(*year / 100 % 10) +
           twoDigits(*year % 100) + "-" + twoDigits(month) + "-" + twoDigits(day);
}

// A day-first date ("1.3.1970", "15/10/1953", "15-10-1953") as YYYY-MM-DD; nullopt for
// anything else, a two-digit year among them.
std::optional<std::string> dayFirstDate(std::string_view text) {
    text = trimmed(text);
    const std::size_t first = text.find_first_of("./-");
    if (first == std::string_view::npos) return std::nullopt;
    const char separator = text[first];
    const std::size_t second = text.find(separator, first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto day = number(text.substr(0, first), 2);
    const auto month = number(text.substr(first + 1, second - first - 1), 2);
    const std::string_view yearText = text.substr(second + 1);
    const auto year = yearText.size() == 4 ? number(yearText, 4) : std::nullopt;
    if (!day || !month || !year) return std::nullopt;
    return isoDate(year, *month, *day);
}

// The initials Outlook makes from a name's parts: "J.M." for Jürgen Müller.
std::string initialsOf(const std::array<std::string, kNameParts>& parts) {
    std::string initials;
    for (const int part : {kGiven, kMiddle, kFamily}) {
        const std::string& text = parts[static_cast<std::size_t>(part)];
        if (text.empty()) continue;
        std::size_t length = 1;
        while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0U) == 0x80U)
            ++length;
        initials += text.substr(0, length) + ".";
    }
    return initials;
}

bool listed(std::string_view list, std::string_view value) {
    value = trimmed(value);
    while (true) {
        const std::size_t bar = list.find('|');
        if (equalsIgnoringCase(list.substr(0, bar), value)) return true;
        if (bar == std::string_view::npos) return false;
        list.remove_prefix(bar + 1);
    }
}

std::string collapsed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::optional<std::string> RowAssembler::date(std::string text) const {
    if (header_.writesEmptyDates() && isEmptyOutlookDate(text)) return std::nullopt;
    if (header_.writesDayFirst())
        if (auto iso = dayFirstDate(text)) return iso;
    return text;
}

void RowAssembler::addBirthParts(const std::array<std::optional<std::size_t>, 3>& slots) {
    auto part = [&](std::size_t which) -> std::string_view {
        return slots[which] ? trimmed(*values_[*slots[which]]) : std::string_view();
    };
    if (part(0).empty() && part(1).empty() && part(2).empty()) return;
    const auto year = number(part(0), 4);
    const auto month = number(part(1), 2);
    const auto day = number(part(2), 2);
    std::optional<std::string> birthday;
    if (month && day && (year || part(0).empty()))
        birthday = isoDate(year, *month, *day);
    else if (year && part(0).size() == 4 && part(1).empty() && part(2).empty())
        birthday = std::string(part(0));
    if (birthday) {
        builder_.offer(kBirthday, std::move(birthday), "Birthday");
        return;
    }
    // Parts that make no date are kept as they stand.
    const auto& mapped = header_.fields();
    for (std::size_t which = 0; which < 3; ++which)
        if (slots[which] && !part(which).empty())
            builder_.addOwnLine(mapped[*slots[which]].header, *values_[*slots[which]]);
}

RowAssembler::RowAssembler(const HeaderMap& header, ImportCounts& counts, std::size_t limit)
    : header_(header), counts_(counts), builder_(counts, limit), values_(header.fields().size()) {
    const auto& mapped = header.fields();
    for (std::size_t s = 0; s < mapped.size(); ++s)
        if (mapped[s].target.kind == Kind::kType) typeSlot_[mapped[s].target.group] = s;
}

std::string RowAssembler::typeOf(const std::string& group) const {
    const auto found = typeSlot_.find(group);
    return found == typeSlot_.end() ? std::string() : values_[found->second].value_or("");
}

void RowAssembler::clear() {
    cursor_ = 0;
    for (auto& value : values_) value.reset();
}

bool RowAssembler::wants(std::size_t field) {
    const auto& mapped = header_.fields();
    while (cursor_ < mapped.size() && mapped[cursor_].field < field) ++cursor_;
    return cursor_ < mapped.size() && mapped[cursor_].field == field;
}

void RowAssembler::take(std::string& text, bool quoted) {
    if (text.empty() && !quoted)
        values_[cursor_].reset();
    else
        values_[cursor_] = std::move(text);
}

const ContactRow& RowAssembler::assemble() {
    const auto& mapped = header_.fields();
    builder_.reset();
    std::array<std::string, kNameParts> nameParts;
    std::map<std::string, std::array<std::string, kAddressParts>> addresses;
    std::vector<std::string> addressOrder;
    std::map<std::string, std::array<std::string, 2>> organisations;
    std::vector<std::string> organisationOrder;
    std::vector<std::size_t> derived;  // initials and e-mails' shown names
    std::vector<std::string> emails;
    std::array<std::optional<std::size_t>, 3> birthParts;  // the slots of year, month, day
    for (std::size_t s = 0; s < mapped.size(); ++s) {
        auto& value = values_[s];
        const Target& target = mapped[s].target;
        switch (target.kind) {
            case Kind::kColumn:
                if (target.column == kBirthday && value) value = date(std::move(*value));
                if (target.column == kEmail && value && !value->empty()) emails.push_back(*value);
                builder_.offer(target.column, std::move(value), target.label);
                break;
            case Kind::kDate:
                if (value) value = date(std::move(*value));
                if (value) builder_.addOwnLine(mapped[s].header, *value);
                break;
            case Kind::kOwnLabel:
                if (value) builder_.addOwnLine(target.label, *value);
                break;
            case Kind::kFilledIn:
                if (value && !value->empty() && !listed(target.label, *value))
                    builder_.addOwnLine(mapped[s].header, *value);
                break;
            case Kind::kInitials:
            case Kind::kEmailShown:
                if (value && !value->empty()) derived.push_back(s);
                break;
            case Kind::kBirthPart:
                if (value && !trimmed(*value).empty())
                    birthParts[static_cast<std::size_t>(target.part)] = s;
                break;
            case Kind::kNamePart:
                if (value) nameParts[static_cast<std::size_t>(target.part)] = *value;
                break;
            case Kind::kAddressPart:
                if (value && !value->empty()) {
                    if (!addresses.contains(target.group)) addressOrder.push_back(target.group);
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
                        builder_.offer(kEmail, one,
                                       home   ? "Home e-mail"
                                       : work ? "Work e-mail"
                                              : "E-mail");
                    } else if (mentions(type, "fax")) {
                        builder_.addToNotes(home ? "Home fax" : work ? "Work fax" : "Fax", one);
                    } else if (mentions(type, "pager")) {
                        builder_.addToNotes("Pager", one);
                    } else if (mentions(type, "mobile")) {
                        builder_.offer(kMobile, one, "Mobile");
                    } else {
                        builder_.offer(kPhone, one,
                                       home   ? "Home phone"
                                       : work ? "Work phone"
                                              : "Phone");
                    }
                });
                break;
            case Kind::kLabel:
                if (value && target.label == "Categories")
                    builder_.addToNotes(target.label, categoriesOf(*value));
                else if (value)
                    builder_.addToNotes(target.label, *value);
                break;
            case Kind::kOrganisation:
                if (value && !value->empty()) {
                    if (!organisations.contains(target.group))
                        organisationOrder.push_back(target.group);
                    organisations[target.group][static_cast<std::size_t>(target.part)] = *value;
                }
                break;
            case Kind::kLeaveOut:
                if (value && !value->empty()) ++counts_.leftOut;
                break;
            case Kind::kType:
                break;
        }
    }
    std::string name;
    for (const std::string& part : nameParts) {
        if (part.empty()) continue;
        if (!name.empty()) name += ' ';
        name += part;
    }
    // A name shown otherwise than its parts say keeps them beside it.
    if (builder_.isEmpty(kName)) {
        if (!name.empty()) builder_.set(kName, name);
    } else if (!name.empty() && collapsed(name) != collapsed(*builder_.value(kName))) {
        builder_.addToNotes("Other name", name);
    }
    addBirthParts(birthParts);
    // What the program made from the name and the e-mail addresses says nothing more, unless
    // the user typed something else.
    const std::string initials = initialsOf(nameParts);
    for (const std::size_t s : derived) {
        const std::string& value = *values_[s];
        const MappedField& field = mapped[s];
        bool made = collapsed(value) == collapsed(name);
        if (field.target.kind == Kind::kInitials) {
            std::string bare = initials;
            std::erase(bare, '.');
            made = made || collapsed(value) == initials || collapsed(value) == bare;
        } else {
            for (const std::string& email : emails)
                made = made || value.find(email) != std::string::npos;
        }
        if (!made) builder_.addOwnLine(field.header, value);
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
        builder_.offer(kAddress, text, addressLabel(group, typeOf(group)));
    }
    // Company and department as one line, as a vCard's ORG holds them.
    for (const std::string& group : organisationOrder) {
        const auto& [company, department] = organisations[group];
        std::string both = company;
        if (!company.empty() && !department.empty()) both += ", ";
        both += department;
        builder_.addToNotes("Organisation", both);
    }
    return builder_.finish();
}

}  // namespace varnolet::tools::csv
