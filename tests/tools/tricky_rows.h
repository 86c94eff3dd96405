// SPDX-License-Identifier: MIT
#pragma once
// Contacts whose values test every rule of the file formats.
#include <string>
#include <vector>

#include "tests/support/temp_database.h"

namespace varnolet::testing {

inline std::vector<ContactRow> trickyRows() {
    const std::string longLine =
        "Grüße aus Köln — ☺ " + std::string(40, 'x') + " ß€ " + std::string(70, 'y') + "☺☺☺";
    return {
        contactNamed("Plain"),
        // quotes, commas, semicolons, backslashes
        {"O'Brien, \"Mac\"", "Main St, 5; rear", "1990-02-30", "a\\b@example.org", "", "0;1,2",
         "\\n is not a break", "say \"hi\", then \\ leave;"},
        // every kind of line break
        {"Line\nBreak", "1 Road\r\nTown\r\nLand", "text date", std::nullopt, "2020-01-01",
         std::nullopt, "", "bare\rCR and\nLF and\r\nCRLF"},
        // NULL in every column
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        // the empty text in every column
        {"", "", "", "", "", "", "", ""},
        // long values and characters of every UTF-8 length
        {longLine, longLine + "\r\n" + longLine, "1999-12-31", "zoë@example.net", "1.1.2001",
         "07700 900123", "01632 960123", longLine + "\n\n" + longLine},
        // spaces and tabs at the edges are kept as they are
        {" padded ", "\ttab", "19990101", " ", "\t", "x", "y", "last line\n"},
    };
}

}  // namespace varnolet::testing
