// SPDX-License-Identifier: MIT
#pragma once
// Small text helpers that the file formats share, and the conversion of other encodings to
// UTF-8 (through iconv on POSIX, the Windows code pages on Windows).
#include <array>
#include <cstddef>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace varnolet::tools {

class Decoder;

// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// True when `text` holds a NUL byte, which no contact value may.
inline bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// True when both are equal, ASCII letter case aside.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// `text` with ASCII letters in upper or lower case.
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);

// `text` without blanks and tabs at either end.
std::string_view trimmed(std::string_view text);

// Converts `bytes` in `encoding` (a name such as "windows-1252", "ISO-8859-1" or "UTF-16LE")
// to UTF-8. nullopt when the encoding is not known or the bytes are not valid in it.
std::optional<std::string> convertToUtf8(std::string_view bytes, const std::string& encoding);

// True when `encoding` can be converted to UTF-8.
bool isKnownEncoding(const std::string& encoding);

// A read buffer over `in` that delivers UTF-8. A byte order mark at the start chooses
// UTF-8 or UTF-16 (and is not delivered); without one the bytes are in `encoding`, or UTF-8
// when it is empty. UTF-8 passes through unchecked, since the readers check their fields
// with the place of the fault; bytes invalid in another encoding make underflow() throw
// std::runtime_error naming the offset. The buffer holds a fixed amount, whatever the input.
//
// With `guessWindows1252`, an input without a byte order mark and without `encoding` that is
// not valid UTF-8 is read as Windows-1252, the code page Excel and Outlook write on Windows:
// the input is read through once first, when it can be read again (a file; standard input
// cannot, and stays UTF-8).
class Utf8Input : public std::streambuf {
  public:
    Utf8Input(std::istream& in, const std::string& encoding, bool guessWindows1252 = false);
    ~Utf8Input() override;
    Utf8Input(const Utf8Input&) = delete;
    Utf8Input& operator=(const Utf8Input&) = delete;

    // The encoding read: "UTF-8", "UTF-16LE", "UTF-16BE" or the one asked for.
    [[nodiscard]] const std::string& encoding() const { return encoding_; }
    [[nodiscard]] bool hadByteOrderMark() const { return bom_; }
    // True when the input was not UTF-8 and is read as Windows-1252 without being asked.
    [[nodiscard]] bool guessedWindows1252() const { return guessed_; }

  protected:
    int_type underflow() override;

  private:
    static constexpr std::size_t kChunk = std::size_t{64} * 1024;
    std::istream& in_;
    std::string encoding_;
    bool bom_ = false;
    bool guessed_ = false;
    std::unique_ptr<Decoder> converter_;  // null for UTF-8
    std::array<char, kChunk> raw_{};
    std::size_t rawLength_ = 0;  // bytes in raw_ not yet converted
    std::size_t rawOffset_ = 0;  // offset in the input of raw_[0]
    std::array<char, kChunk * 4> decoded_{};
};

// `in` opened as a Utf8Input that guesses Windows-1252, a failure to start (an encoding not
// known) worded as a ToolError about `source`.
[[nodiscard]] std::unique_ptr<Utf8Input> openUtf8Input(std::istream& in, const std::string& source,
                                                       const std::string& encoding);
// The readers' warning when they read `source` as Windows-1252 without being told to.
[[nodiscard]] std::string guessedWindows1252Warning(const std::string& source);

}  // namespace varnolet::tools
