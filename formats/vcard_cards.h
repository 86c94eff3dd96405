// SPDX-License-Identifier: MIT
#pragma once
// One contact from the properties of a card: the first FN, ADR, BDAY, EMAIL and TEL take
// their columns, N and LABEL stand in for a missing name and address, and what no column
// holds goes into Notes under its label or is counted as left out, with a warning that names
// the card.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "contact/contact_row.h"
#include "formats/notes_lines.h"
#include "formats/vcard_lines.h"

namespace varnolet::tools::vcard {

class CardAssembler {
  public:
    // `source` names the input in messages and must outlive the assembler.
    CardAssembler(const std::string& source, std::ostream& warnings, ImportCounts& counts)
        : source_(source), warnings_(warnings), counts_(counts), builder_(counts) {}

    // A card begins on line `line`.
    void begin(long long line);
    // Takes the property that begins on line `number`.
    void take(const ContentLine& line, long long number);
    // The card is complete: hands it over and says what it left out.
    void end(const std::function<void(const ContactRow&)>& visit);
    // Throws ToolError naming the source, the card and the line it begins on.
    [[noreturn]] void fail(const std::string& what) const;

  private:
    [[nodiscard]] std::string onLine() const;
    void warn(const ContactRow& row, const std::string& what) const;
    // The raw value after its transfer encoding and character set, checked to be UTF-8.
    std::string decoded(std::string_view raw, const Parameters& p) const;

    const std::string& source_;
    std::ostream& warnings_;
    ImportCounts& counts_;
    ContactBuilder builder_;
    long long cards_ = 0;
    long long startLine_ = 0;
    long long propertyLine_ = 0;
    bool haveName_ = false;
    bool haveAddress_ = false;
    bool haveBirthday_ = false;
    bool haveJoining_ = false;
    std::string structuredName_;
    std::optional<std::string> labelProperty_;
    std::vector<std::string> binary_;
    std::vector<std::string> unknown_;
    std::vector<std::string> duplicates_;
};

}  // namespace varnolet::tools::vcard
