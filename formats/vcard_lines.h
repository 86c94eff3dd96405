// SPDX-License-Identifier: MIT
#pragma once
// The lines of a vCard file as the reader takes them: physical lines unfolded into content
// lines, each taken apart into its name, parameters and value, and values decoded from their
// transfer encoding, character set and escapes.
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace varnolet::tools::vcard {

// Parameters and properties of our own, which keep what the format itself cannot say.
inline constexpr const char* kNullParameter = "X-VARNOLET-NULL";
inline constexpr const char* kNewlineParameter = "X-VARNOLET-NEWLINE";
inline constexpr const char* kNotesParameter = "X-VARNOLET-NOTES";
inline constexpr const char* kJoiningDate = "X-VARNOLET-JOINING-DATE";
inline constexpr const char* kBlankParameter = "X-VARNOLET-BLANK";

// A content line longer than the reader takes, thrown by LineReader::next().
class LineTooLong : public std::runtime_error {
  public:
    LineTooLong(long long line, std::size_t limit)
        : std::runtime_error("line " + std::to_string(line) + " is longer than the " +
                             std::to_string(limit) +
                             " bytes that a contact file holds in one value"),
          line_(line) {}
    [[nodiscard]] long long line() const { return line_; }

  private:
    long long line_;
};

// Reads the content lines of a vCard file. Lines are joined as they come: a line that begins
// with a blank goes on the one before (folding), and so does the line after a
// quoted-printable line that ends in "=" (a soft line break; the blank of a line that also
// begins with one goes with it). Only one content line is held at a time, read straight into
// its place, and the value of a binary property, which is left out anyway, is not held at
// all: its line ends after the colon. A content line that passes `limit` bytes (and a little
// more for its name and parameters) is refused as soon as it does.
class LineReader {
  public:
    explicit LineReader(std::streambuf& in, std::size_t limit = std::size_t{1'000'000'000})
        : in_(in), limit_(limit) {}

    // The next content line and the number of the physical line it begins on; false at the
    // end of the input.
    bool next(std::string& line, long long& number);
    // The physical lines read so far, for the place of a fault in the input itself.
    [[nodiscard]] long long physicalLines() const { return physicalLines_; }

  private:
    // Reads one physical line onto the content line, without its line break.
    void readPhysical(bool first);
    [[nodiscard]] bool endsInSoftBreak() const;

    std::streambuf& in_;
    std::size_t limit_;
    std::string logical_;
    long long physicalLines_ = 0;
    long long logicalLine_ = 0;
    bool have_ = false;
    bool discard_ = false;
};

// True when the line could be a piece of a vCard 2.1 BASE64 value, which may go on over
// lines that do not begin with a blank until an empty line.
bool isBase64Line(std::string_view line);

// True for the properties whose values are binary (a photo, a sound, a key).
bool isBinaryProperty(std::string_view name);

// One content line taken apart; the views point into the line.
struct ContentLine {
    std::string name;   // upper case, group removed
    std::string group;  // upper case ("ITEM1"), empty for none
    std::string_view parameters;
    std::string_view value;
};

// `line` taken apart at its first colon outside quotes; nullopt when it has none.
std::optional<ContentLine> splitLine(std::string_view line);

enum TypeBit : unsigned {
    kCell = 1U << 0U,
    kVoice = 1U << 1U,
    kWork = 1U << 2U,
    kHome = 1U << 3U,
    kFax = 1U << 4U,
    kPager = 1U << 5U,
};

// The parameters that the reader uses; everything else is read past without being kept, so
// that a line of millions of parameters costs no more than its own text.
struct Parameters {
    unsigned types = 0;
    std::string value;     // VALUE, lower case
    std::string encoding;  // ENCODING (or 2.1's bare QUOTED-PRINTABLE, BASE64), upper case
    std::string charset;
    std::optional<std::string> label;
    std::optional<std::string> omitYear;  // Apple's X-APPLE-OMIT-YEAR
    int pref = 0;  // 1 (most preferred) to 100: PREF=n, TYPE=pref or 2.1's PREF; 0 for none
    bool null = false;
    bool crlf = false;
    bool notes = false;
    bool ours = false;  // a parameter of our own (X-VARNOLET-...) stands on the line
};

// `text` is what stands between the property name and the colon, each parameter after a ';'.
Parameters parseParameters(std::string_view text);

// What makes a value unreadable.
enum class DecodeFault { kNone, kUnknownCharset, kNotInCharset, kNotUtf8 };
// How the file was read: `decoded` when its bytes were converted to UTF-8 from another
// encoding (named, guessed, or UTF-16), `singleByte` that encoding when it has one byte a
// character (empty otherwise), `declared` when the file said or the user named its encoding.
struct FileEncoding {
    bool decoded = false;
    std::string singleByte;
    bool declared = false;  // a byte order mark or --encoding said which
};
// The raw value after its transfer encoding (quoted-printable) and character set, checked to
// be UTF-8; on a fault, `fault` says which. CHARSET names the encoding of the bytes that
// quoted-printable hid, and of a raw value in a file read as UTF-8; in a file read from another
// encoding, a raw value is already text, and quoted-printable bytes without a CHARSET are in
// the file's encoding.
std::string decodedValue(std::string_view raw, const Parameters& p, DecodeFault& fault,
                         const FileEncoding& file = {});

// Quoted-printable (RFC 2045); the soft line breaks were joined when the line was read.
std::string quotedPrintableDecoded(std::string_view text);

// A text value with its backslash escapes resolved; "\\n" is a line break, CR LF with `crlf`.
std::string unescaped(std::string_view text, bool crlf);

// Splits a structured value or a list at the `separator`s that are not escaped.
std::vector<std::string_view> components(std::string_view value, char separator = ';');

// The unescaped parts of `value`, joined by `glue`; empty parts are left out unless `all`.
std::string joinedParts(std::string_view value, char separator, std::string_view glue, bool crlf,
                        bool all = false);

}  // namespace varnolet::tools::vcard
