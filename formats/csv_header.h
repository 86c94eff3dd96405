// SPDX-License-Identifier: MIT
#pragma once
// What the headers of a CSV file stand for: our column names, the window's captions, the
// headers that Google Contacts and Outlook write, and those the user maps (--map).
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

// Where the values of one header go.
struct Target {
    Kind kind = Kind::kLabel;
    std::size_t column = 0;
    int part = 0;
    std::string group;  // the key of the group (an address, or Google's "phone 1")
    std::string_view label;
};

// The label of a second value for `column`, in Notes.
std::string_view takenLabel(std::size_t column);

// What `header` (trimmed, lower case) stands for, when it is one we know.
std::optional<Target> targetOf(const std::string& header);

// A field of the header row that stands for something.
struct MappedField {
    std::size_t field;
    Target target;
    std::string header;
};

// The header row, mapped field by field as it is read, so that its width costs nothing.
class HeaderMap {
  public:
    // Header (letter case aside) -> column name or caption; an empty column leaves it out.
    using Renames = std::vector<std::pair<std::string, std::string>>;
    explicit HeaderMap(Renames renames) : renames_(std::move(renames)) {}

    // Maps the header of `field` (fields come in order). Returns what is wrong when the
    // header names a column that an earlier one named.
    [[nodiscard]] std::optional<std::string> add(std::size_t field, std::string_view header);

    // After the last header: throws ToolError when a renamed header is not in the row or no
    // header stands for a contact column, and warns of columns no header fills and headers
    // that are left out. `separator` and `width` describe the row in the message.
    void check(const std::string& source, char separator, std::size_t width,
               std::ostream& warnings) const;

    [[nodiscard]] const std::vector<MappedField>& fields() const { return mapped_; }
    // Outlook's "0/0/00" means no birthday, but only in a file with Outlook's headers: in
    // any other it is a text someone stored, which must come back as it went out.
    [[nodiscard]] bool isOutlook() const { return outlook_; }

  private:
    Renames renames_;
    std::vector<MappedField> mapped_;
    std::vector<std::string> unknown_;  // the first of them, for the message
    std::size_t unknownCount_ = 0;
    std::vector<std::string> directColumns_;
    bool outlook_ = false;
};

}  // namespace varnolet::tools::csv
