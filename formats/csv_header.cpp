// SPDX-License-Identifier: MIT
#include "formats/csv_header.h"

#include <algorithm>
#include <map>

#include "contact/contact_row.h"
#include "formats/csv.h"
#include "formats/csv_header_tables.h"
#include "formats/csv_records.h"
#include "formats/notes_lines.h"
#include "formats/text_util.h"

namespace varnolet::tools::csv {
namespace {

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

std::optional<Target> targetOf(std::string_view header) {
    const std::string key = headerKey(header);
    if (auto found = findCommon(key)) return found;
    for (const HeaderTable& table : headerTables())
        if (auto found = findInTable(table, key)) return found;
    return std::nullopt;
}

std::optional<std::string> HeaderMap::add(std::size_t field, std::string_view header) {
    std::string name(trimmed(header));
    bool ours = false;
    const std::string key = headerKey(name);
    findCommon(key, &ours);
    bool renamed = false;
    for (const auto& [from, to] : renames_)
        renamed = renamed || equalsIgnoringCase(trimmed(from), name);
    if (ours && !renamed) {
        if (std::find(directColumns_.begin(), directColumns_.end(), key) != directColumns_.end())
            return "the header names the column " + name + " twice";
        directColumns_.push_back(key);
    }
    headers_.emplace_back(field, std::move(name));
    return std::nullopt;
}

void HeaderMap::resolve() {
    // The program whose export this is: the table that knows most of the headers that are
    // not ours and not renamed; on a tie, the first.
    const auto tables = headerTables();
    std::vector<std::size_t> known(tables.size());
    for (const auto& [field, name] : headers_) {
        bool renamed = false;
        for (const auto& [from, to] : renames_)
            renamed = renamed || equalsIgnoringCase(trimmed(from), name);
        const std::string key = headerKey(name);
        if (renamed || findCommon(key)) continue;
        for (std::size_t t = 0; t < tables.size(); ++t)
            known[t] += findInTable(tables[t], key) ? 1 : 0;
    }
    program_ = nullptr;
    std::size_t most = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        if (known[t] > most) {
            most = known[t];
            program_ = &tables[t];
        }
    }

    mapped_.clear();
    unknown_.clear();
    unknownCount_ = 0;
    std::map<std::string, std::size_t> seen;  // how often each header came so far
    for (const auto& [field, name] : headers_) {
        const std::string key = headerKey(name);
        const std::size_t occurrence = seen[key]++;
        std::optional<Target> target;
        for (const auto& [from, to] : renames_) {
            if (!equalsIgnoringCase(trimmed(from), name)) continue;
            if (to.empty())
                target = Target{Kind::kLeaveOut, 0, 0, {}, {}};
            else if (auto label = notesLabelOf(to))
                target = Target{Kind::kOwnLabel, 0, 0, {}, std::move(*label)};
            else
                target = Target{Kind::kColumn,
                                *columnNamed(to),
                                0,
                                {},
                                std::string(takenLabel(*columnNamed(to)))};
        }
        if (!target && program_) target = findInTable(*program_, key, occurrence);
        if (!target) target = findCommon(key);
        for (const HeaderTable& table : tables) {
            if (target) break;
            target = findInTable(table, key, occurrence);
        }
        if (!target) {
            if (unknown_.size() < 20) unknown_.push_back(name);
            ++unknownCount_;
            // Its values go into Notes under the header, or its place when it has none.
            target = Target{Kind::kOwnLabel,
                            0,
                            0,
                            {},
                            name.empty() ? "Column " + std::to_string(field + 1) : name};
        }
        // A label of Notes that is one of ours goes among the labelled lines.
        if (target->kind == Kind::kOwnLabel && findNotesLabel(target->label))
            target->kind = Kind::kLabel;
        mapped_.push_back({field, std::move(*target), name});
    }
}

bool HeaderMap::writesEmptyDates() const { return program_ && program_->writesEmptyDates(); }

bool HeaderMap::writesDayFirst() const {
    return program_ && program_->dates == DateOrder::kDayFirst;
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
            case Kind::kBirthPart:
                covered[kBirthday] = true;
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
        if (m.target.kind != Kind::kLeaveOut && m.target.kind != Kind::kOwnLabel) ++matched;
    }
    if (std::none_of(covered.begin(), covered.end(), [](bool b) { return b; }))
        throw ToolError(
            source + ": separator " + separatorName(separator) + ", " + std::to_string(width) +
            " column" + (width == 1 ? "" : "s") + ", " + std::to_string(matched) +
            " matched: no header names a contact column. Headers are read as the column "
            "names (" +
            everyColumnName() +
            "), the window's captions (E-mail, Joining Date, Phone Number, ...) and the "
            "headers of Google Contacts, Outlook and Thunderbird; --map 'Header=Column' maps "
            "others. The headers found: " +
            listed(unknown_, unknownCount_) + ".");
    std::string missing;
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (!covered[i]) missing += (missing.empty() ? "" : ", ") + std::string(kColumnNames[i]);
    if (!missing.empty())
        warnings << "varnolet-db: warning: " << source << ": no column for " << missing
                 << "; left empty (NULL).\n";
    if (unknownCount_ > 0)
        warnings << "varnolet-db: warning: " << source << ": the column(s) "
                 << listed(unknown_, unknownCount_)
                 << " have no column of their own; their values go into Notes as labelled "
                    "lines.\n";
}

}  // namespace varnolet::tools::csv
