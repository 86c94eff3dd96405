// SPDX-License-Identifier: MIT
#pragma once
// The headers of the address books whose exports people bring, as tables of data, one per
// program and language, and the headers every file may have (our column names, the window's
// captions, Google Contacts').
//
// A program's table is chosen for the whole file by its headers (the one that knows most of
// them); its language then says how the file writes dates, and Outlook's tables how it writes
// a date it does not know. A header the chosen table lacks is looked up in the common table and
// then in the others, so that a spreadsheet with one Outlook header still has it read.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/csv_header.h"

namespace varnolet::tools::csv {

// What one header stands for, as a table writes it.
struct TableTarget {
    Kind kind = Kind::kOwnLabel;
    std::size_t column = 0;
    int part = 0;
    std::string_view group;  // an address: "home", "business" or "other"
    std::string_view label;
};

struct HeaderEntry {
    std::string_view header;
    TableTarget target;
};

enum class DateOrder { kUnknown, kDayFirst };

struct HeaderTable {
    std::string_view program;  // "Outlook", "Thunderbird"
    std::string_view language;
    DateOrder dates;
    std::span<const HeaderEntry> entries;
    // Outlook writes "0/0/00", "0.0.00" or "0-0-00" for a date it does not know.
    [[nodiscard]] bool writesEmptyDates() const { return program == "Outlook"; }
};

// Every program's table, Outlook's first: where two name the same header differently (German
// "Geburtstag" is Outlook's birthday and Thunderbird's day of birth), a file that fits both
// equally is read as Outlook's.
std::span<const HeaderTable> headerTables();

// Headers compare with letter case (ASCII and the accented Latin letters) aside and without
// the blanks around them: `key` is headerKey()'s.
std::string headerKey(std::string_view header);

// What the header `key` stands for in `table`, when it is there. The n-th occurrence of a
// header that a table lists n times (French Outlook's "Titre": the title before the name, then
// the job title) takes the n-th entry; `occurrence` counts from 0.
std::optional<Target> findInTable(const HeaderTable& table, std::string_view key,
                                  std::size_t occurrence = 0);

// What the header `key` stands for in the common table: our column names and the window's
// captions (`ours` is then true), a few plain words ("Phone", "Tel") and Google's headers,
// numbered groups included.
std::optional<Target> findCommon(std::string_view key, bool* ours = nullptr);

}  // namespace varnolet::tools::csv
