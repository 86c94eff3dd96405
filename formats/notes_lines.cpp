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

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A phone number as people write one: digits with blanks, + - . / ( ) * #, an optional
// "tel:" before and an extension after ("ext. 12", "x12"); at least three digits.
bool isPhoneNumber(std::string_view text) {
    if (text.starts_with("tel:")) text.remove_prefix(4);
    int digits = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c))
            ++digits;
        else if (c == '+' ? i != 0 : std::string_view(" -./()*#").find(c) == std::string_view::npos)
            break;
    }
    if (i < text.size()) {
        // Only an extension may follow: a word of letters, an optional dot, digits.
        std::string_view rest = text.substr(i);
        std::size_t letters = 0;
        while (letters < rest.size() && isAsciiLetter(rest[letters])) ++letters;
        const std::string_view word = rest.substr(0, letters);
        if (word != "ext" && word != "Ext" && word != "EXT" && word != "x" && word != "X")
            return false;
        rest.remove_prefix(letters);
        if (rest.starts_with('.')) rest.remove_prefix(1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        if (rest.empty()) return false;
        for (const char c : rest)
            if (!isDigit(c)) return false;
    }
    return digits >= 3;
}

bool hasBlankOrControl(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return true;
    return false;
}

// local@domain, without blanks.
bool isEmailAddress(std::string_view text) {
    const std::size_t at = text.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < text.size() &&
           text.find('@', at + 1) == std::string_view::npos && !hasBlankOrControl(text);
}

// A web address with or without its scheme: no blanks, a dot or "://".
bool isWebAddress(std::string_view text) {
    return !text.empty() && !hasBlankOrControl(text) && !text.starts_with('.') &&
           (text.find("://") != std::string_view::npos || text.find('.') != std::string_view::npos);
}

// Whether the text begins with a small letter (ASCII, or Latin-1's ß to ÿ), which a name, an
// organisation, a title or an address does not, and a sentence of one's own often does.
bool beginsInLowerCase(std::string_view text) {
    if (text.empty()) return false;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first >= 'a' && first <= 'z') return true;
    if (first == 0xC3 && text.size() > 1) {
        const auto second = static_cast<unsigned char>(text[1]);
        return second >= 0x9F && second != 0xB7;  // U+00DF to U+00FF but the division sign
    }
    return false;
}

std::string plural(long long count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

bool holdsValueOfItsKind(const NotesLabel& label, std::string_view value) {
    const std::string_view property = label.property;
    const bool oneLine = value.find('\n') == std::string_view::npos;
    if (property == "TEL") return oneLine && isPhoneNumber(value);
    if (property == "EMAIL") return oneLine && isEmailAddress(value);
    if (property == "URL") return oneLine && isWebAddress(value);
    if (property == "ADR") return !beginsInLowerCase(value);
    if (property == "NOTE") return true;
    if (property == "CATEGORIES") return oneLine;
    // Names: ORG, TITLE, ROLE, NICKNAME, FN and the phonetic names.
    return oneLine && !beginsInLowerCase(value);
}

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
    // The values of that block, each from the line of its label.
    struct Found {
        std::size_t line;
        LabelledValue value;
        const NotesLabel* label;
    };
    std::vector<Found> found;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (const NotesLabel* label = labelOfLine(lines[i])) {
            found.push_back(
                {i,
                 {std::string(label->label),
                  std::string(lines[i].substr(label->label.size() + kAfterLabel.size()))},
                 label});
        } else {
            found.back().value.value += '\n';
            found.back().value.value += lines[i].substr(kContinuation.size());
        }
    }
    // Only the tail of values that are of their property's kind leaves the text: a line of
    // the user's own that happens to begin with a label ("Phone: only after 6pm") stays in
    // its place, and so does everything before it.
    std::size_t kept = found.size();
    while (kept > 0 && holdsValueOfItsKind(*found[kept - 1].label, found[kept - 1].value.value))
        --kept;
    first = kept < found.size() ? found[kept].line : lines.size();
    SplitNotes split;
    if (first > 0) {
        std::string text;
        for (std::size_t i = 0; i < first; ++i) {
            if (i) text += '\n';
            text += lines[i];
        }
        split.text = std::move(text);
    }
    for (std::size_t i = kept; i < found.size(); ++i)
        split.values.push_back(std::move(found[i].value));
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
    ownLines_.clear();
    lines_.clear();
}

void ContactBuilder::set(std::size_t column, std::optional<std::string> value) {
    row_[column] = std::move(value);
}

void ContactBuilder::offer(std::size_t column, std::optional<std::string> value,
                           std::string_view label) {
    if (!value) return;
    if (column == kNotes) {
        if (!notesText_ || notesText_->empty()) {
            notesText_ = std::move(value);
            requireRoom();
        } else {
            addToNotes(label, *value);
        }
        return;
    }
    if (isEmpty(column))
        row_[column] = std::move(value);
    else
        addToNotes(label, *value);
}

void ContactBuilder::appendLine(std::string& lines, std::string_view label,
                                std::string_view value) {
    if (!lines.empty()) lines += '\n';
    lines += label;
    lines += kAfterLabel;
    for (const char c : value) {
        lines += c;
        if (c == '\n') lines += kContinuation;
    }
}

void ContactBuilder::addToNotes(std::string_view label, std::string_view value) {
    if (value.empty()) return;
    appendLine(lines_, label, value);
    ++counts_.movedToNotes;
    requireRoom();
}

void ContactBuilder::addOwnLine(std::string_view label, std::string_view value) {
    if (value.empty()) return;
    appendLine(ownLines_, label, value);
    ++counts_.movedToNotes;
    requireRoom();
}

bool ContactBuilder::removeFromNotes(std::string_view label, std::string_view value) {
    std::string line;
    appendLine(line, label, value);
    for (std::size_t at = lines_.rfind(line); at != std::string::npos;
         at = at == 0 ? std::string::npos : lines_.rfind(line, at - 1)) {
        const std::size_t end = at + line.size();
        if ((at != 0 && lines_[at - 1] != '\n') || (end != lines_.size() && lines_[end] != '\n'))
            continue;
        // The line and the break before it, or after it when it is the first.
        if (at != 0)
            lines_.erase(at - 1, end - at + 1);
        else
            lines_.erase(0, end == lines_.size() ? end : end + 1);
        --counts_.movedToNotes;
        return true;
    }
    return false;
}

void ContactBuilder::requireRoom() const {
    const std::size_t text = notesText_ ? notesText_->size() : 0;
    if (text + ownLines_.size() + lines_.size() > limit_)
        throw ValueTooLong("the Notes would be longer than the " + std::to_string(limit_) +
                           " bytes that a contact file holds in one value");
}

const ContactRow& ContactBuilder::finish() {
    std::optional<std::string> notes = std::move(notesText_);
    notesText_.reset();
    for (const std::string* lines : {&ownLines_, &lines_}) {
        if (lines->empty()) continue;
        if (notes)
            *notes += '\n' + *lines;
        else
            notes = *lines;
    }
    if (notes && notes->size() > limit_)
        throw ValueTooLong("the Notes would be longer than the " + std::to_string(limit_) +
                           " bytes that a contact file holds in one value");
    row_[kNotes] = std::move(notes);
    return row_;
}

}  // namespace varnolet::tools
