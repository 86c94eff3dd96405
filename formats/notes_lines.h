// SPDX-License-Identifier: MIT
#pragma once
// Values that have no column of their own are kept in Notes as labelled lines, after the
// notes' own text and one line break:
//
//     <notes text>
//     Work phone: +44 20 7946 0102
//     Organisation: Example Ltd, Sales
//     Work address: 1 Mill Lane
//       Linton
//
// Each value is one line "Label: value"; a value with line breaks goes on over lines that
// begin with two blanks. Only the labels of kNotesLabels count, and only at the end of the
// notes: export-vcard turns these lines back into properties of their own.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact_row.h"

namespace varnolet::tools {

// A label of Notes and the vCard property (with its TYPE list) that it stands for.
struct NotesLabel {
    std::string_view label;
    std::string_view property;
    std::string_view types;
};

inline constexpr NotesLabel kNotesLabels[] = {
    {"Mobile", "TEL", "cell"},
    {"Home phone", "TEL", "home,voice"},
    {"Work phone", "TEL", "work,voice"},
    {"Phone", "TEL", "voice"},
    {"Home fax", "TEL", "home,fax"},
    {"Work fax", "TEL", "work,fax"},
    {"Fax", "TEL", "fax"},
    {"Pager", "TEL", "pager"},
    {"Home e-mail", "EMAIL", "home"},
    {"Work e-mail", "EMAIL", "work"},
    {"E-mail", "EMAIL", ""},
    {"Home address", "ADR", "home"},
    {"Work address", "ADR", "work"},
    {"Address", "ADR", ""},
    {"Organisation", "ORG", ""},
    {"Title", "TITLE", ""},
    {"Role", "ROLE", ""},
    {"Web page", "URL", ""},
    {"Nickname", "NICKNAME", ""},
    {"Categories", "CATEGORIES", ""},
    {"Note", "NOTE", ""},
    {"Other name", "FN", ""},
    {"Phonetic first name", "X-PHONETIC-FIRST-NAME", ""},
    {"Phonetic middle name", "X-PHONETIC-MIDDLE-NAME", ""},
    {"Phonetic last name", "X-PHONETIC-LAST-NAME", ""},
};

// Whether `value` is of the kind its label's property holds: a phone number for TEL, an
// e-mail address for EMAIL, a web address for URL; an address, a name, an organisation, a
// title or a role does not begin with a small letter and, but for an address, is one line;
// categories are one line; a note is anything.
[[nodiscard]] bool holdsValueOfItsKind(const NotesLabel& label, std::string_view value);

// The entry of `label`, or null when it is not one of ours.
const NotesLabel* findNotesLabel(std::string_view label);

struct LabelledValue {
    std::string label;
    std::string value;
};

// Notes taken apart: the text before the labelled lines (nullopt when there is none) and
// the values of the labelled lines at its end, as far as each holds a value of its kind
// (holdsValueOfItsKind); a line that does not, and all before it, stay in the text.
struct SplitNotes {
    std::optional<std::string> text;
    std::vector<LabelledValue> values;
};
SplitNotes splitNotes(std::string_view notes);

// What an import did, for the summary line it ends with.
struct ImportCounts {
    long long added = 0;
    long long duplicates = 0;  // contacts equal to one already there, when adding to a file
    long long movedToNotes = 0;
    long long leftOut = 0;
};

// "N skipped as duplicates, N values moved into Notes, N values left out"; the count of
// contacts added leads the line that this ends.
std::string summaryOf(const ImportCounts& counts);

// A value that would not fit the limit of one value, thrown by ContactBuilder; the readers
// name its place.
class ValueTooLong : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The most bytes a contact file holds in one value, as SQLite is built by default.
inline constexpr std::size_t kDefaultValueLimit = 1'000'000'000;

// Builds one contact from values that come in any order: the first value for a column
// takes it, the others go into Notes under their label. Lines under labels of their own
// (a column no table knows, a label the user chose) come after the notes' text and before
// the labelled lines, where export-vcard keeps them in NOTE.
class ContactBuilder {
  public:
    explicit ContactBuilder(ImportCounts& counts, std::size_t limit = kDefaultValueLimit)
        : counts_(counts), limit_(limit) {}

    void reset();
    [[nodiscard]] bool has(std::size_t column) const { return row_[column].has_value(); }
    [[nodiscard]] bool isEmpty(std::size_t column) const {
        return !row_[column] || row_[column]->empty();
    }
    [[nodiscard]] const std::optional<std::string>& value(std::size_t column) const {
        return row_[column];
    }
    // Sets the column whatever it held; for the notes' own text, use setNotesText().
    void set(std::size_t column, std::optional<std::string> value);
    // The value takes the column when it holds nothing (or the empty text) yet; otherwise
    // it goes into Notes under `label`. An empty value never goes into Notes.
    void offer(std::size_t column, std::optional<std::string> value, std::string_view label);
    // Adds a labelled line to Notes (nothing for an empty value).
    void addToNotes(std::string_view label, std::string_view value);
    // Adds a line "label: value" under a label of its own (nothing for an empty value).
    void addOwnLine(std::string_view label, std::string_view value);
    // Takes back the last labelled line `label` with `value`; false when there is none.
    bool removeFromNotes(std::string_view label, std::string_view value);
    void setNotesText(std::optional<std::string> text) { notesText_ = std::move(text); }
    [[nodiscard]] bool hasNotesText() const { return notesText_.has_value(); }
    // The contact, Notes assembled from its text and the labelled lines; once per contact.
    // Throws ValueTooLong when Notes would be longer than the limit.
    const ContactRow& finish();

  private:
    static void appendLine(std::string& lines, std::string_view label, std::string_view value);
    void requireRoom() const;

    ImportCounts& counts_;
    std::size_t limit_;
    ContactRow row_;
    std::optional<std::string> notesText_;
    std::string ownLines_;
    std::string lines_;
};

}  // namespace varnolet::tools
