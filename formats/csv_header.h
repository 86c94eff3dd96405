// SPDX-License-Identifier: MIT
#pragma once
// What the headers of a CSV file stand for: our column names, the window's captions, the
// headers that Google Contacts, Outlook and Thunderbird write (formats/csv_header_tables.h),
// and those the user maps (--map). A header none of them knows still keeps its values: they
// go into Notes under the header as label.
#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contact/contact_table.h"

namespace varnolet::tools::csv {

// The contact columns by their place in a row.
enum Column : std::size_t { kName, kAddress, kBirthday, kEmail, kJoining, kMobile, kPhone, kNotes };

enum class Kind {
    kColumn,        // a column of ours; a second value for it goes into Notes under `label`
    kNamePart,      // a part of the name, for a contact whose Name is empty
    kAddressPart,   // a part of an address of `group`
    kEmail,         // Google's "E-mail N - Value", typed by the group's type field
    kPhone,         // Google's "Phone N - Value", typed by the group's type field
    kLabel,         // a labelled line of Notes (one of notes_lines.h's labels)
    kOwnLabel,      // a line of Notes under a label of its own: the header, or one of --map
    kOrganisation,  // the company (part 0) or department (part 1) of `group`
    kType,          // the type of a group's values
    kBirthPart,     // the year (0), month (1) or day (2) of the birthday, a column each
    kFilledIn,      // a value the program fills in itself (`label` lists them, '|' between);
                    // any other goes into Notes under the header
    kInitials,      // initials the program makes from the name, unless the user typed others
    kEmailShown,    // the name the program shows with an e-mail address, made from both
    kDate,          // a date of another kind (an anniversary), into Notes under the header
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

// Where the values of one header go.
struct Target {
    Kind kind = Kind::kLabel;
    std::size_t column = 0;
    int part = 0;
    std::string group;  // the key of the group (an address, or Google's "phone 1")
    std::string label;
};

// The label of a second value for `column`, in Notes.
std::string_view takenLabel(std::size_t column);

// What `header` stands for in the common table or in any program's, when it is one we know.
std::optional<Target> targetOf(std::string_view header);

struct HeaderTable;

// A field of the header row that stands for something.
struct MappedField {
    std::size_t field;
    Target target;
    std::string header;
};

// The header row: its headers are kept as they are read, then mapped together, since the
// program whose export the file is (and so its language) is known only from all of them.
class HeaderMap {
  public:
    // Header (letter case aside) -> column name or caption, or Notes:LABEL for lines of Notes
    // under LABEL; an empty column leaves it out.
    using Renames = std::vector<std::pair<std::string, std::string>>;
    explicit HeaderMap(Renames renames) : renames_(std::move(renames)) {}

    // Keeps the header of `field` (fields come in order). Returns what is wrong when the
    // header names a column of ours that an earlier one named.
    [[nodiscard]] std::optional<std::string> add(std::size_t field, std::string_view header);

    // After the last header: chooses the program's table and maps every header.
    void resolve();

    // After the last header: throws ToolError when a renamed header is not in the row or no
    // header stands for a contact column, and warns of columns no header fills and headers
    // that are left out. `separator` and `width` describe the row in the message.
    void check(const std::string& source, char separator, std::size_t width,
               std::ostream& warnings) const;

    [[nodiscard]] const std::vector<MappedField>& fields() const { return mapped_; }
    // The table of the program whose export the file is, or null for any other file.
    [[nodiscard]] const HeaderTable* program() const { return program_; }
    // Outlook's "0/0/00" means no date, but only in a file with Outlook's headers: in any
    // other it is a text someone stored, which must come back as it went out.
    [[nodiscard]] bool writesEmptyDates() const;
    // True when the file's language writes the day before the month (1.3.1970).
    [[nodiscard]] bool writesDayFirst() const;

  private:
    Renames renames_;
    std::vector<std::pair<std::size_t, std::string>> headers_;  // each field's, trimmed
    std::vector<MappedField> mapped_;
    std::vector<std::string> unknown_;  // the first of them, for the message
    std::size_t unknownCount_ = 0;
    std::vector<std::string> directColumns_;
    const HeaderTable* program_ = nullptr;
};

}  // namespace varnolet::tools::csv
