// SPDX-License-Identifier: MIT
#include "formats/csv_records.h"

#include <algorithm>
#include <string>
#include <utility>

#include "contact/contact_row.h"

namespace varnolet::tools::csv {

// The characters of the input: first a text read ahead, then the stream buffer.
class CharInput {
  public:
    explicit CharInput(std::streambuf& buffer) : buffer_(buffer) {}
    void putBack(std::string text) {
        ahead_ = std::move(text);
        position_ = 0;
    }
    int get() {
        if (position_ < ahead_.size()) {
            const auto c = static_cast<unsigned char>(ahead_[position_++]);
            if (position_ == ahead_.size()) std::string().swap(ahead_);
            return c;
        }
        return buffer_.sbumpc();
    }
    int peek() {
        if (position_ < ahead_.size()) return static_cast<unsigned char>(ahead_[position_]);
        return buffer_.sgetc();
    }

  private:
    std::streambuf& buffer_;
    std::string ahead_;
    std::size_t position_ = 0;
};

namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// Appends `c` to `text`, which may hold up to `limit` bytes; false when it is full. The
// buffer grows to the limit and no further, so that a value that passes it costs no more.
bool append(std::string& text, char c, std::size_t limit) {
    if (text.size() >= limit) return false;
    if (text.size() == text.capacity())
        text.reserve(std::min(limit, std::max<std::size_t>(64, text.capacity() * 2)));
    text += c;
    return true;
}

std::string tooLong(std::size_t limit) {
    return "a value is longer than the " + std::to_string(limit) +
           " bytes that a contact file holds in one value";
}

// Reads the first record as it stands, to find its separator before it is parsed.
std::string firstRecord(CharInput& in, const std::string& source, std::size_t limit) {
    std::string text;
    bool quoted = false;
    for (int c = in.get(); c != kEnd; c = in.get()) {
        if (!append(text, static_cast<char>(c), limit))
            throw ToolError(source + ", record 1 (line 1): the header row is longer than the " +
                            std::to_string(limit) +
                            " bytes that a contact file holds in one value.");
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '\n' || c == '\r')) {
            if (c == '\r' && in.peek() == '\n') text += static_cast<char>(in.get());
            break;
        }
    }
    return text;
}

}  // namespace

char separatorOf(std::string_view header) {
    std::size_t comma = 0;
    std::size_t semicolon = 0;
    std::size_t tab = 0;
    bool quoted = false;
    for (const char c : header) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        comma += c == ',';
        semicolon += c == ';';
        tab += c == '\t';
    }
    if (semicolon > comma && semicolon >= tab) return ';';
    if (tab > comma && tab > semicolon) return '\t';
    return ',';
}

std::string separatorName(char separator) {
    return separator == '\t' ? "tab" : std::string("'") + separator + "'";
}

RecordReader::RecordReader(std::streambuf& input, const std::string& source, std::size_t limit)
    : in_(std::make_unique<CharInput>(input)), source_(source), limit_(limit) {
    std::string header = firstRecord(*in_, source, limit);
    if (header.empty()) throw ToolError(source + " is empty; it needs a header row.");
    separator_ = separatorOf(header);
    in_->putBack(std::move(header));
}

RecordReader::~RecordReader() = default;

bool RecordReader::next(const std::function<bool(std::size_t)>& wanted,
                        const std::function<void(std::size_t, std::string&, bool)>& take,
                        Record& record) {
    record = Record{};
    if (in_->peek() == kEnd) return false;
    ++record_;
    startLine_ = line_;
    std::string text;
    bool quoted = false;
    bool afterQuote = false;
    bool any = false;      // the field has a character or quotes
    bool hasText = false;  // the field has a character
    bool keep = wanted(0);
    auto endField = [&] {
        if (keep)
            take(record.fields, text, quoted);
        else if (hasText)
            ++record.skippedValues;
        ++record.fields;
        text.clear();
        quoted = afterQuote = any = hasText = false;
        keep = wanted(record.fields);
    };
    while (true) {
        const int c = in_->get();
        if (c == kEnd) {
            if (quoted && !afterQuote) fail("a quoted field is not closed");
            record.blank = record.fields == 0 && !any;
            endField();
            return true;
        }
        if (quoted && !afterQuote) {
            if (c == '"') {
                if (in_->peek() == '"') {
                    in_->get();
                    if (keep && !append(text, '"', limit_)) fail(tooLong(limit_));
                } else {
                    afterQuote = true;
                }
            } else {
                if (c == '\n') ++line_;
                hasText = true;
                if (keep && !append(text, static_cast<char>(c), limit_)) fail(tooLong(limit_));
            }
            continue;
        }
        if (c == separator_) {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && in_->peek() == '\n') in_->get();
            ++line_;
            record.blank = record.fields == 0 && !any;
            endField();
            return true;
        } else if (afterQuote) {
            fail("text follows a closing quote");
        } else if (c == '"' && !any) {
            quoted = any = true;
        } else if (c == '"') {
            fail("a quote stands inside an unquoted field");
        } else {
            any = hasText = true;
            if (keep && !append(text, static_cast<char>(c), limit_)) fail(tooLong(limit_));
        }
    }
}

void RecordReader::fail(const std::string& what) const {
    throw ToolError(source_ + ", record " + std::to_string(record_) + " (line " +
                    std::to_string(startLine_) + "): " + what + ".");
}

}  // namespace varnolet::tools::csv
