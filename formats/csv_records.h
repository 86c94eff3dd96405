// SPDX-License-Identifier: MIT
#pragma once
// The records of a CSV file (RFC 4180) as fields, before any of them means anything: the
// separator found in the first record, quotes, doubled quotes and line breaks inside quotes.
#include <cstddef>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace varnolet::tools::csv {

// The separator that `header` uses most outside quotes: comma, semicolon or tab.
char separatorOf(std::string_view header);

// "';'", "','" or "tab", for messages.
std::string separatorName(char separator);

class CharInput;

// Reads records from `input` (UTF-8) field by field. The fields that `wanted` refuses are
// read past without being stored, so that a record of millions of fields costs no more than
// its longest kept field.
class RecordReader {
  public:
    // Reads the first record ahead to find its separator; throws ToolError when the input
    // is empty. `source` names the input in messages and must outlive the reader. A kept
    // field (and the header row) longer than `limit` bytes is refused as soon as it passes it.
    RecordReader(std::streambuf& input, const std::string& source,
                 std::size_t limit = std::size_t{1'000'000'000});
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    [[nodiscard]] char separator() const { return separator_; }

    struct Record {
        std::size_t fields = 0;
        std::size_t skippedValues = 0;  // fields read past that held a value
        bool blank = false;             // an empty line
    };

    // Reads the next record into `record`; false at the end of the input. `take` gets each
    // wanted field's index, its text (which it may move from) and whether it was quoted.
    bool next(const std::function<bool(std::size_t field)>& wanted,
              const std::function<void(std::size_t field, std::string& text, bool quoted)>& take,
              Record& record);

    // Throws ToolError naming the source, the record last read and the line it began on.
    [[noreturn]] void fail(const std::string& what) const;

  private:
    std::unique_ptr<CharInput> in_;
    const std::string& source_;
    std::size_t limit_;
    char separator_ = ',';
    long long record_ = 0;
    long long line_ = 1;
    long long startLine_ = 1;
};

}  // namespace varnolet::tools::csv
