// SPDX-License-Identifier: MIT
#pragma once
// One contact from the mapped fields of a CSV record: name parts joined into a Name, an
// address's parts into an Address, Google's typed phones and e-mails into their columns, and
// everything no column holds into Notes as labelled lines.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contact/contact_row.h"
#include "formats/csv_header.h"
#include "formats/notes_lines.h"

namespace varnolet::tools::csv {

class RowAssembler {
  public:
    // `header` must outlive the assembler.
    // `limit` is the most bytes of one value (Notes among them).
    RowAssembler(const HeaderMap& header, ImportCounts& counts,
                 std::size_t limit = kDefaultValueLimit);

    // Before each record: forgets the values of the one before.
    void clear();
    // True when `field` is one the header maps; a record's fields are asked in order.
    [[nodiscard]] bool wants(std::size_t field);
    // The value of the field that wants() last said yes to; an unquoted empty field is NULL.
    void take(std::string& text, bool quoted);
    // The contact from the values taken since clear().
    const ContactRow& assemble();

  private:
    [[nodiscard]] std::string typeOf(const std::string& group) const;
    // A date as the file's program and language write it: Outlook's empty date is none, a
    // day-first date becomes YYYY-MM-DD.
    [[nodiscard]] std::optional<std::string> date(std::string text) const;
    // Thunderbird's year, month and day, the slots of each (when it has a value), as one.
    void addBirthParts(const std::array<std::optional<std::size_t>, 3>& slots);

    const HeaderMap& header_;
    ImportCounts& counts_;
    ContactBuilder builder_;
    // One per mapped field, in the order of the fields.
    std::vector<std::optional<std::string>> values_;
    std::map<std::string, std::size_t> typeSlot_;
    std::size_t cursor_ = 0;
};

}  // namespace varnolet::tools::csv
