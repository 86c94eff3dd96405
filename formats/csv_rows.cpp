// SPDX-License-Identifier: MIT
#include "formats/csv_rows.h"

#include <array>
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

}  // namespace

RowAssembler::RowAssembler(const HeaderMap& header, ImportCounts& counts)
    : header_(header), counts_(counts), builder_(counts), values_(header.fields().size()) {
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
    for (std::size_t s = 0; s < mapped.size(); ++s) {
        auto& value = values_[s];
        const Target& target = mapped[s].target;
        switch (target.kind) {
            case Kind::kColumn:
                // Outlook writes "0/0/00" for a birthday it does not know.
                if (header_.isOutlook() && target.column == kBirthday && value == "0/0/00")
                    value.reset();
                builder_.offer(target.column, std::move(value), target.label);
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
    if (builder_.isEmpty(kName)) {
        std::string name;
        for (const std::string& part : nameParts) {
            if (part.empty()) continue;
            if (!name.empty()) name += ' ';
            name += part;
        }
        if (!name.empty()) builder_.set(kName, name);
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
