// SPDX-License-Identifier: MIT
#include "formats/notes_lines.h"

#include "contact/contact_table.h"

namespace varnolet::tools {
namespace {

constexpr std::size_t kNotes = 7;
constexpr std::string_view kContinuation = "  ";
constexpr std::string_view kAfterLabel = ": ";

// The entry of a line "Label: value", or null.
const NotesLabel* labelOfLine(std::string_view line) {
    // An empty value is never written as a labelled line, so such a line is the notes' text.
    const std::size_t colon = line.find(kAfterLabel);
    if (colon == std::string_view::npos || colon + kAfterLabel.size() == line.size())
        return nullptr;
    return findNotesLabel(line.substr(0, colon));
}

std::string plural(long long count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

const NotesLabel* findNotesLabel(std::string_view label) {
    for (const NotesLabel& entry : kNotesLabels)
        if (entry.label == label) return &entry;
    return nullptr;
}

SplitNotes splitNotes(std::string_view notes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = notes.find('\n', start);
        lines.push_back(
            notes.substr(start, end == std::string_view::npos ? notes.npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // The labelled block is the longest tail of label lines and their continuations.
    std::size_t first = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (labelOfLine(lines[i]))
            first = i;
        else if (!lines[i].starts_with(kContinuation))
            break;
    }
    SplitNotes split;
    if (first > 0) {
        std::string text;
        for (std::size_t i = 0; i < first; ++i) {
            if (i) text += '\n';
            text += lines[i];
        }
        split.text = std::move(text);
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (const NotesLabel* label = labelOfLine(lines[i])) {
            split.values.push_back(
                {std::string(label->label),
                 std::string(lines[i].substr(label->label.size() + kAfterLabel.size()))});
        } else {
            split.values.back().value += '\n';
            split.values.back().value += lines[i].substr(kContinuation.size());
        }
    }
    return split;
}

std::string summaryOf(const ImportCounts& counts) {
    return plural(counts.duplicates, "skipped as a duplicate", "skipped as duplicates") + ", " +
           plural(counts.movedToNotes, "value moved into Notes", "values moved into Notes") + ", " +
           plural(counts.leftOut, "value left out", "values left out");
}

void ContactBuilder::reset() {
    for (auto& value : row_) value.reset();
    notesText_.reset();
    lines_.clear();
}

void ContactBuilder::set(std::size_t column, std::optional<std::string> value) {
    row_[column] = std::move(value);
}

void ContactBuilder::offer(std::size_t column, std::optional<std::string> value,
                           std::string_view label) {
    if (!value) return;
    if (column == kNotes) {
        if (!notesText_ || notesText_->empty())
            notesText_ = std::move(value);
        else
            addToNotes(label, *value);
        return;
    }
    if (isEmpty(column))
        row_[column] = std::move(value);
    else
        addToNotes(label, *value);
}

void ContactBuilder::addToNotes(std::string_view label, std::string_view value) {
    if (value.empty()) return;
    if (!lines_.empty()) lines_ += '\n';
    lines_ += label;
    lines_ += kAfterLabel;
    for (const char c : value) {
        lines_ += c;
        if (c == '\n') lines_ += kContinuation;
    }
    ++counts_.movedToNotes;
}

const ContactRow& ContactBuilder::finish() {
    if (lines_.empty())
        row_[kNotes] = notesText_;
    else if (notesText_)
        row_[kNotes] = *notesText_ + "\n" + lines_;
    else
        row_[kNotes] = lines_;
    return row_;
}

}  // namespace varnolet::tools
