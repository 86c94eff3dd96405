// SPDX-License-Identifier: MIT
#include "formats/csv_header.h"

#include <algorithm>
#include <map>

#include "contact/contact_row.h"
#include "formats/csv.h"
#include "formats/csv_records.h"
#include "formats/text_util.h"

namespace varnolet::tools::csv {
namespace {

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
            column(lowerAscii(kFieldCaptions[i]).c_str(), i, takenLabel(i));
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

std::string listed(const std::vector<std::string>& names, std::size_t total) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + (names[i].empty() ? std::string("(no name)") : names[i]);
    if (total > names.size()) text += " and " + std::to_string(total - names.size()) + " more";
    return text;
}

}  // namespace

std::string_view takenLabel(std::size_t column) {
    constexpr std::array<std::string_view, kFieldCount> kLabels = {
        "Other name", "Address", "Birthday", "E-mail", "Joining Date", "Mobile", "Phone", "Note"};
    return kLabels[column];
}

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

std::optional<std::string> HeaderMap::add(std::size_t field, std::string_view header) {
    const std::string name(trimmed(header));
    const std::string key = lowerAscii(name);
    std::optional<Target> target;
    for (const auto& [from, to] : renames_) {
        if (!equalsIgnoringCase(trimmed(from), name)) continue;
        if (to.empty())
            target = Target{Kind::kLeaveOut, 0, 0, {}, {}};
        else
            target = Target{Kind::kColumn, *columnNamed(to), 0, {}, takenLabel(*columnNamed(to))};
    }
    if (!target) target = targetOf(key);
    outlook_ = outlook_ || key == "first name" || key == "e-mail address";
    if (!target) {
        if (unknown_.size() < 20) unknown_.push_back(name);
        ++unknownCount_;
        return std::nullopt;
    }
    if (target->kind == Kind::kColumn && simpleHeaders().contains(key)) {
        if (std::find(directColumns_.begin(), directColumns_.end(), key) != directColumns_.end())
            return "the header names the column " + name + " twice";
        directColumns_.push_back(key);
    }
    mapped_.push_back({field, *target, name});
    return std::nullopt;
}

void HeaderMap::check(const std::string& source, char separator, std::size_t width,
                      std::ostream& warnings) const {
    for (const auto& [from, to] : renames_) {
        bool found = false;
        for (const MappedField& m : mapped_)
            found = found || equalsIgnoringCase(m.header, trimmed(from));
        if (!found) {
            std::string message = source + ": --map names the header '";
            message.append(from).append("', which the header row does not have.");
            throw ToolError(message);
        }
    }

    std::array<bool, kFieldCount> covered{};
    std::size_t matched = 0;
    for (const MappedField& m : mapped_) {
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
            listed(unknown_, unknownCount_) + ".");
    std::string missing;
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (!covered[i]) missing += (missing.empty() ? "" : ", ") + std::string(kColumnNames[i]);
    if (!missing.empty())
        warnings << "varnolet-db: warning: " << source << ": no column for " << missing
                 << "; left empty (NULL).\n";
    if (unknownCount_ > 0)
        warnings << "varnolet-db: warning: " << source << ": leaving out the column(s) "
                 << listed(unknown_, unknownCount_) << ", which no contact column holds.\n";
}

}  // namespace varnolet::tools::csv
