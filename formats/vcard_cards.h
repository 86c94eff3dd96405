// SPDX-License-Identifier: MIT
#pragma once
// One contact from the properties of a card: the first FN, ADR, BDAY, EMAIL and TEL take
// their columns, N and LABEL stand in for a missing name and address, and what no column
// holds goes into Notes under its label or is counted as left out, with a warning that names
// the card.
#include <array>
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
    // `file` says how the file was read; `limit` is the most bytes of one value.
    CardAssembler(const std::string& source, std::ostream& warnings, ImportCounts& counts,
                  FileEncoding file = {}, std::size_t limit = kDefaultValueLimit)
        : source_(source),
          warnings_(warnings),
          counts_(counts),
          builder_(counts, limit),
          file_(std::move(file)) {}

    // A card begins on line `line`.
    void begin(long long line);
    // Takes the property that begins on line `number`.
    void take(const ContentLine& line, long long number);
    // The card is complete: hands it over and says what it left out.
    void end(const std::function<void(const ContactRow&)>& visit);
    // Throws ToolError naming the source, the card and the line it begins on.
    [[noreturn]] void fail(const std::string& what) const;

    // True when a value was read as Windows-1252 because it was not UTF-8 and named no
    // encoding; the reader says so once.
    [[nodiscard]] bool guessedWindows1252() const { return guessed_; }

  private:
    // A TEL or EMAIL of a group ("item1.TEL") waits for the group's label (Apple's
    // "item1.X-ABLabel:_$!<Mobile>!$_"), which its writer puts on the next line.
    struct Pending {
        std::string name;
        std::string group;
        std::string parameters;
        std::string value;
        long long number = 0;
    };
    void takeNow(const ContentLine& line, long long number, unsigned extraTypes);
    void flushPending(unsigned extraTypes = 0);
    // An EMAIL or TEL for `column`: the most preferred (lowest `rank`) takes the column.
    void offerRanked(std::size_t column, std::string value, std::string_view label, int rank);
    [[nodiscard]] std::string onLine() const;
    void warn(const ContactRow& row, const std::string& what) const;
    // The raw value after its transfer encoding and character set, checked to be UTF-8.
    std::string decoded(std::string_view raw, const Parameters& p);

    const std::string& source_;
    std::ostream& warnings_;
    ImportCounts& counts_;
    ContactBuilder builder_;
    FileEncoding file_;
    bool guessed_ = false;
    ImportCounts before_;  // the counts when the card began, for a card that is left out
    std::optional<Pending> pending_;
    std::array<int, kFieldCount> rank_{};
    std::array<std::string, kFieldCount> rankLabel_;
    std::optional<std::string> organisation_;
    bool group_ = false;
    bool ours_ = false;
    bool structuredNameSeen_ = false;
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
