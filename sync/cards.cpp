// SPDX-License-Identifier: MIT
#include "sync/cards.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "contact/contact_table.h"
#include "formats/notes_lines.h"
#include "formats/text_util.h"
#include "formats/vcard.h"

namespace varnolet::sync {
namespace {

using tools::LabelledValue;
using tools::SplitNotes;

constexpr std::size_t kName = 0;
constexpr std::size_t kAddress = 1;
constexpr std::size_t kNotes = kFieldCount - 1;
constexpr std::size_t kMostEditedProperties = 400;

// One property of a card: its physical lines as they stood (folds included) and its name.
struct Line {
    std::string raw;   // the physical lines joined by CR LF, without the last line break
    std::string name;  // upper case, group taken away
};

std::string propertyName(std::string_view logical) {
    std::string_view name = logical.substr(0, logical.find_first_of(";:"));
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name.remove_prefix(dot + 1);
    return tools::upperAscii(tools::trimmed(name));
}

// The card's properties in their order, BEGIN and END among them, and its blank lines (with
// an empty name).
std::vector<Line> splitCard(std::string_view text) {
    std::vector<Line> lines;
    std::string logical;
    auto finish = [&] {
        if (!lines.empty()) lines.back().name = propertyName(logical);
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view physical = text.substr(start, end - start);
        start = end + 1;
        if (physical.ends_with('\r')) physical.remove_suffix(1);
        if (!lines.empty() && !physical.empty() && (physical[0] == ' ' || physical[0] == '\t')) {
            lines.back().raw += "\r\n";
            lines.back().raw += physical;
            logical += physical.substr(1);
            continue;
        }
        finish();
        // A blank line stays where it was, so that an edit keeps every other byte.
        lines.push_back({std::string(physical), {}});
        logical = physical;
    }
    finish();
    return lines;
}

std::string joined(const std::vector<const Line*>& lines) {
    std::string text;
    for (const Line* line : lines) {
        text += line->raw;
        text += "\r\n";
    }
    return text;
}

// The one contact of a card; nullopt with the reason in `problem`, or with `notContact` set
// for a card the import leaves out as no contact (a group, a card without values).
std::optional<ContactRow> readRows(const std::string& text, std::string* problem = nullptr,
                                   bool* notContact = nullptr) {
    std::istringstream in(text);
    std::ostringstream warnings;
    tools::ImportCounts counts;
    std::vector<ContactRow> rows;
    try {
        tools::readVcards(
            in, "the card", tools::VcardReadOptions{},
            [&](const ContactRow& row) { rows.push_back(row); }, warnings, counts);
    } catch (const tools::ToolError& error) {
        if (problem) *problem = error.what();
        return std::nullopt;
    }
    if (rows.size() == 1) return rows.front();
    if (rows.empty() && tools::upperAscii(text).find("BEGIN:VCARD") != std::string::npos) {
        if (notContact) *notContact = true;
        if (problem) *problem = "it is a group or holds no values, not a contact";
    } else if (problem) {
        *problem = rows.empty() ? "it holds no vCard" : "it holds more than one vCard";
    }
    return std::nullopt;
}

std::optional<ContactRow> readLines(const std::vector<Line>& lines, std::size_t without) {
    std::vector<const Line*> kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (i != without) kept.push_back(&lines[i]);
    return readRows(joined(kept));
}

bool isStructural(const std::string& name) {
    return name == "BEGIN" || name == "END" || name == "VERSION" || name == "UID";
}

tools::VcardVersion versionOf(const std::vector<Line>& lines) {
    for (const Line& line : lines)
        if (line.name == "VERSION")
            return line.raw.find("4.0") != std::string::npos ? tools::VcardVersion::v4
                                                             : tools::VcardVersion::v3;
    return tools::VcardVersion::v3;
}

// The properties export-vcard writes for `value` in `column` alone.
std::vector<Line> linesFor(std::size_t column, const std::optional<std::string>& value,
                           tools::VcardVersion version) {
    if (!value && column != kName) return {};
    ContactRow row{};
    row.fill(std::nullopt);
    row.at(column) = value;
    std::ostringstream out;
    tools::VcardWriter writer(out, version);
    writer.write(row);
    std::vector<Line> lines;
    for (Line& line : splitCard(out.str())) {
        if (isStructural(line.name)) continue;
        if (column != kName && (line.name == "FN" || line.name == "N")) continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

// One labelled value as the Notes of a contact that holds nothing else.
std::string notesOf(const LabelledValue& value) {
    std::string text = value.label + ": ";
    for (const char c : value.value) {
        text += c;
        if (c == '\n') text += "  ";
    }
    return text;
}

SplitNotes splitOf(const std::optional<std::string>& notes) {
    if (!notes) return {};
    return tools::splitNotes(*notes);
}

bool sameOutsideNotes(const ContactRow& a, const ContactRow& b) {
    return std::equal(a.begin(), a.begin() + kNotes, b.begin());
}

bool sameValue(const LabelledValue& a, const LabelledValue& b) {
    return a.label == b.label && a.value == b.value;
}

long countOf(const std::vector<LabelledValue>& values, const LabelledValue& value) {
    return std::count_if(values.begin(), values.end(),
                         [&](const LabelledValue& v) { return sameValue(v, value); });
}

// The edit being built: lines of the card dropped, new lines put before a line.
class Edit {
  public:
    explicit Edit(const std::vector<Line>& lines) : lines_(lines), dropped_(lines.size(), false) {}

    void drop(std::size_t index) { dropped_[index] = true; }
    void insertBefore(std::size_t index, std::vector<Line> lines) {
        auto& at = inserted_[index];
        for (Line& line : lines) at.push_back(std::move(line));
    }
    [[nodiscard]] std::string text() const {
        std::vector<const Line*> out;
        for (std::size_t i = 0; i <= lines_.size(); ++i) {
            if (const auto found = inserted_.find(i); found != inserted_.end())
                for (const Line& line : found->second) out.push_back(&line);
            if (i < lines_.size() && !dropped_[i]) out.push_back(&lines_[i]);
        }
        return joined(out);
    }

  private:
    const std::vector<Line>& lines_;
    std::vector<bool> dropped_;
    std::map<std::size_t, std::vector<Line>> inserted_;
};

}  // namespace

// Whether two values of a column say the same. Servers may store a card's properties in
// another order, which puts the labelled lines of Notes in another order when it is read
// back: that order says nothing.
bool sameValue(std::size_t column, const std::optional<std::string>& a,
               const std::optional<std::string>& b) {
    if (a == b) return true;
    if (column != kNotes || !a || !b) return false;
    SplitNotes left = tools::splitNotes(*a);
    SplitNotes right = tools::splitNotes(*b);
    if (left.text != right.text || left.values.size() != right.values.size()) return false;
    auto order = [](const LabelledValue& x, const LabelledValue& y) {
        return std::tie(x.label, x.value) < std::tie(y.label, y.value);
    };
    std::sort(left.values.begin(), left.values.end(), order);
    std::sort(right.values.begin(), right.values.end(), order);
    return std::equal(
        left.values.begin(), left.values.end(), right.values.begin(),
        [](const auto& x, const auto& y) { return x.label == y.label && x.value == y.value; });
}

bool sameContact(const ContactRow& a, const ContactRow& b) {
    for (std::size_t c = 0; c < a.size(); ++c)
        if (!sameValue(c, a[c], b[c])) return false;
    return true;
}

CardReading readCard(const std::string& text) {
    CardReading reading;
    reading.row = readRows(text, &reading.problem, &reading.notContact);
    for (const Line& line : splitCard(text)) {
        if (line.name != "UID") continue;
        const std::size_t colon = line.raw.find(':');
        if (colon == std::string::npos) continue;
        std::string uid;
        // An unfolded value: the folds' line breaks and first blanks are not the UID's.
        for (std::size_t i = colon + 1; i < line.raw.size(); ++i) {
            if (line.raw[i] == '\r' && i + 2 < line.raw.size() && line.raw[i + 1] == '\n') {
                i += 2;
                continue;
            }
            uid += line.raw[i];
        }
        reading.uid = std::string(tools::trimmed(uid));
        break;
    }
    return reading;
}

std::string newCard(const ContactRow& row, const std::string& uid) {
    std::ostringstream out;
    tools::VcardWriter writer(out, tools::VcardVersion::v4);
    writer.write(row);
    std::vector<Line> lines = splitCard(out.str());
    std::vector<const Line*> kept;
    const Line uidLine{"UID:" + uid, "UID"};
    kept.reserve(lines.size());
    for (const Line& line : lines) kept.push_back(line.name == "UID" ? &uidLine : &line);
    return joined(kept);
}

std::string exportUid(const ContactRow& row) {
    std::ostringstream out;
    tools::VcardWriter writer(out, tools::VcardVersion::v4);
    writer.write(row);
    return readCard(out.str()).uid;
}

std::string randomUid() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char bits[16];
    for (unsigned char& b : bits) b = static_cast<unsigned char>(byte(device));
    bits[6] = static_cast<unsigned char>((bits[6] & 0x0FU) | 0x40U);
    bits[8] = static_cast<unsigned char>((bits[8] & 0x3FU) | 0x80U);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bits[0],
                  bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7], bits[8], bits[9],
                  bits[10], bits[11], bits[12], bits[13], bits[14], bits[15]);
    return text;
}

std::optional<std::string> editedCard(const std::string& card, const ContactRow& wanted) {
    const std::vector<Line> lines = splitCard(card);
    // Each property is weighed by reading the card without it: a card of more properties
    // than any address book's is not edited (its contact is reported instead).
    if (lines.size() > kMostEditedProperties) return std::nullopt;
    const std::optional<ContactRow> current = readLines(lines, lines.size());
    if (!current) return std::nullopt;
    if (sameContact(*current, wanted)) return card;
    const tools::VcardVersion version = versionOf(lines);

    // What the card reads as without each line says which value that line holds.
    std::vector<std::optional<ContactRow>> without(lines.size());
    std::size_t end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name == "END") end = std::min(end, i);
        if (!isStructural(lines[i].name)) without[i] = readLines(lines, i);
    }
    auto firstNamed = [&](const std::string& name) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].name == name) return i;
        return end;
    };

    Edit edit(lines);
    for (std::size_t column = 0; column < kNotes; ++column) {
        if ((*current)[column] == wanted[column]) continue;
        std::vector<Line> replacement = linesFor(column, wanted[column], version);
        std::optional<std::size_t> at;
        // The first FN holds the name and the first ADR the address even where N or LABEL,
        // standing in for them, would read the same without it.
        const std::string first = column == kName ? "FN" : column == kAddress ? "ADR" : "";
        const std::size_t firstLine = first.empty() ? lines.size() : firstNamed(first);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool holds = (i == firstLine && i != end) ||
                               (without[i] && (*without[i])[column] != (*current)[column]);
            // N goes with the name, which export-vcard derives it from.
            if (holds || (column == kName && lines[i].name == "N")) {
                edit.drop(i);
                if (!at) at = i;
            }
        }
        if (!at) at = replacement.empty() ? end : firstNamed(replacement.front().name);
        edit.insertBefore(*at, std::move(replacement));
    }

    if (!sameValue(kNotes, (*current)[kNotes], wanted[kNotes])) {
        const SplitNotes before = splitOf((*current)[kNotes]);
        const SplitNotes after = splitOf(wanted[kNotes]);
        // The line behind each labelled value: its removal takes that value, and only it.
        std::vector<std::size_t> owner(before.values.size(), end);
        std::vector<bool> used(lines.size(), false);
        for (std::size_t v = 0; v < before.values.size(); ++v) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (used[i] || !without[i] || !sameOutsideNotes(*without[i], *current)) continue;
                const SplitNotes rest = splitOf((*without[i])[kNotes]);
                if (rest.text != before.text || countOf(rest.values, before.values[v]) >=
                                                    countOf(before.values, before.values[v]))
                    continue;
                owner[v] = i;
                used[i] = true;
                break;
            }
            if (owner[v] == end) return std::nullopt;
        }
        std::optional<std::size_t> firstLabelled;
        for (const std::size_t i : owner)
            if (!firstLabelled || i < *firstLabelled) firstLabelled = i;

        if (before.text != after.text) {
            std::optional<std::size_t> at;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (used[i] || !without[i] || !sameOutsideNotes(*without[i], *current)) continue;
                if (splitOf((*without[i])[kNotes]).text == before.text) continue;
                edit.drop(i);
                if (!at) at = i;
            }
            std::vector<Line> replacement;
            if (after.text) replacement = linesFor(kNotes, after.text, version);
            edit.insertBefore(at.value_or(firstLabelled.value_or(end)), std::move(replacement));
        }

        // The values of Notes in their order: those kept stay where they are, a new one
        // goes after the value before it, so that the card reads back in the same order.
        std::vector<bool> kept(before.values.size(), false);
        std::size_t cursor = firstLabelled.value_or(end);
        for (const LabelledValue& value : after.values) {
            std::size_t match = 0;
            while (match < before.values.size() &&
                   (kept[match] || !sameValue(before.values[match], value)))
                ++match;
            if (match < before.values.size()) {
                kept[match] = true;
                cursor = owner[match] + 1;
                continue;
            }
            edit.insertBefore(cursor, linesFor(kNotes, notesOf(value), version));
        }
        for (std::size_t v = 0; v < before.values.size(); ++v)
            if (!kept[v]) edit.drop(owner[v]);
    }

    std::string text = edit.text();
    const std::optional<ContactRow> result = readRows(text);
    if (!result || !sameContact(*result, wanted)) return std::nullopt;
    return text;
}

}  // namespace varnolet::sync
