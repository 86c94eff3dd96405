// SPDX-License-Identifier: MIT
// The conversion of other encodings to UTF-8, which has one form over iconv and one over the
// Windows code pages: both must give the same text and refuse the same bytes.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "formats/text_util.h"

namespace varnolet::tools {
namespace {

using namespace std::string_literals;

struct Conversion {
    const char* what;
    std::string encoding;
    std::string bytes;
    std::optional<std::string> utf8;  // nullopt: refused
};

TEST(TextConversion, GivesTheSameUtf8OrRefusesTheSameBytesWhateverTheSystem) {
    const Conversion cases[] = {
        {"windows-1252 letters and the euro", "windows-1252", "Zo\xEB \x80", "Zoë €"},
        {"the same code page by another name", "CP1252",
         "Ren\xE9"
         "e",
         "Renée"},
        {"ISO-8859-1", "ISO-8859-1",
         "Ren\xE9"
         "e",
         "Renée"},
        {"ISO-8859-15 has the euro where Latin-1 has the currency sign", "ISO-8859-15", "\xA4",
         "€"},
        {"a DOS code page", "CP850", "M\x81ller", "Müller"},
        {"UTF-16LE", "UTF-16LE", "Z\0o\0\xEB\0"s, "Zoë"},
        {"UTF-16BE", "UTF-16BE", "\0Z\0o"s, "Zo"},
        {"a surrogate pair is one character", "UTF-16LE", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"a lone low surrogate is refused", "UTF-16LE", "A\0\x00\xDC"s, std::nullopt},
        {"a high surrogate without its low one is refused", "UTF-16BE", "\xD8\x3D\0A"s,
         std::nullopt},
        {"half a UTF-16 unit at the end is refused", "UTF-16LE", "Z\0o"s, std::nullopt},
        {"UTF-8 passes when valid", "UTF-8", "Zoë", "Zoë"},
        {"UTF-8 cut off in a character is refused", "UTF-8", "Zo\xC3", std::nullopt},
        {"an empty text in any encoding", "windows-1252", "", ""},
        {"an unknown name", "no-such-encoding", "abc", std::nullopt},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convertToUtf8(c.bytes, c.encoding), c.utf8);
    }
    EXPECT_TRUE(isKnownEncoding("windows-1252"));
    EXPECT_TRUE(isKnownEncoding("utf-16le"));
    EXPECT_FALSE(isKnownEncoding("no-such-encoding"));
    EXPECT_FALSE(isKnownEncoding(""s + "windows-99999"));
}

// Straight from the buffer: a stream would swallow its exception.
std::string readAll(std::streambuf& buffer) {
    std::string out;
    for (auto c = buffer.sbumpc(); c != std::streambuf::traits_type::eof(); c = buffer.sbumpc())
        out += std::streambuf::traits_type::to_char_type(c);
    return out;
}

// Inputs longer than the buffer, so that characters fall across its end.
TEST(TextConversion, AStreamLongerThanTheBufferConvertsWholeAndNamesTheFirstBadByte) {
    constexpr std::size_t kLong = 200 * 1024 + 1;
    {
        std::istringstream in(std::string(kLong, '\xEB'));
        Utf8Input input(in, "windows-1252");
        std::string expected;
        for (std::size_t i = 0; i < kLong; ++i) expected += "ë";
        EXPECT_EQ(readAll(input), expected);
    }
    {
        // A byte order mark, then a character as a surrogate pair, over and over: the pairs
        // cross every end of the buffer at some point.
        std::string bytes = "\xFF\xFE"s;
        for (std::size_t i = 0; i < kLong / 4; ++i) bytes += "\x3D\xD8\x00\xDE"s;
        std::istringstream in(bytes);
        Utf8Input input(in, "");
        EXPECT_EQ(input.encoding(), "UTF-16LE");
        std::string expected;
        for (std::size_t i = 0; i < kLong / 4; ++i) expected += "\xF0\x9F\x98\x80";
        EXPECT_EQ(readAll(input), expected);
    }
    {
        // A lone low surrogate as the 1001st unit, bytes 2003 and 2004 of the file.
        std::string bytes = "\xFF\xFE"s;
        for (int i = 0; i < 1000; ++i) bytes += "A\0"s;
        bytes += "\x00\xDC"s;
        std::istringstream in(bytes);
        Utf8Input input(in, "");
        try {
            (void)readAll(input);
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("byte 2003 "), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace varnolet::tools
