// SPDX-License-Identifier: MIT
// The iconv that libmdb's Windows DLL links (packaging/windows/iconv): the conversions libmdb
// asks for, and where iconv stops, which libmdb's conversion loop relies on.
#include "packaging/windows/iconv/iconv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace {

const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

struct Result {
    std::string out;
    std::size_t used = 0;  // input bytes converted
    int error = 0;         // errno of a failed call, 0 after success
};

// One iconv call converting `in` with room for `room` output bytes.
Result convertOnce(iconv_t cd, std::string_view in, std::size_t room) {
    std::string buffer(room, '\0');
    auto* from = const_cast<char*>(in.data());  // NOLINT: iconv does not write the input
    std::size_t fromLeft = in.size();
    char* to = buffer.data();
    std::size_t toLeft = room;
    errno = 0;
    const std::size_t result = iconv(cd, &from, &fromLeft, &to, &toLeft);
    Result r;
    r.error = result == static_cast<std::size_t>(-1) ? errno : 0;
    if (r.error == 0) {
        EXPECT_EQ(result, 0U);
    }
    // The pointers and the counts move together.
    EXPECT_EQ(static_cast<std::size_t>(from - in.data()) + fromLeft, in.size());
    EXPECT_EQ(static_cast<std::size_t>(to - buffer.data()) + toLeft, room);
    r.used = in.size() - fromLeft;
    r.out = buffer.substr(0, room - toLeft);
    return r;
}

struct Case {
    const char* name;
    const char* to;
    const char* from;
    std::string_view in;
    std::size_t room;
    std::string_view out;
    std::size_t used;
    int error;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class IconvConversion : public ::testing::TestWithParam<Case> {};

TEST_P(IconvConversion, ConvertsAndStopsWhereIconvMust) {
    const Case& c = GetParam();
    const iconv_t cd = iconv_open(c.to, c.from);
    ASSERT_NE(cd, kFailed) << c.to << " from " << c.from;
    const Result r = convertOnce(cd, c.in, c.room);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.used, c.used);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(iconv_close(cd), 0);
}

using namespace std::string_view_literals;

// é U+00E9, € U+20AC, 😀 U+1F600 (a surrogate pair in UTF-16).
constexpr auto kUcs2 = "\xE9\x00\xAC\x20\x3D\xD8\x00\xDE"sv;
constexpr auto kUtf8 = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv;

INSTANTIATE_TEST_SUITE_P(
    Encodings, IconvConversion,
    ::testing::Values(
        // Jet 4 text, both ways.
        Case{"Ucs2ToUtf8", "UTF-8", "UCS-2LE", kUcs2, 64, kUtf8, 8, 0},
        Case{"Utf8ToUcs2", "UCS-2LE", "UTF-8", kUtf8, 64, kUcs2, 9, 0},
        Case{"NamesWithoutCase", "utf8", "ucs-2le", "A\0"sv, 8, "A", 2, 0},
        // Jet 3 text in the code page its file declares.
        Case{"Windows1252EuroSign", "UTF-8", "WINDOWS-1252", "\x80", 8, "\xE2\x82\xAC", 1, 0},
        Case{"Cp1252IsWindows1252", "UTF-8", "CP1252", "\xE9", 8, "\xC3\xA9", 1, 0},
        Case{"Iso885915EuroSign", "UTF-8", "ISO-8859-15", "\xA4", 8, "\xE2\x82\xAC", 1, 0},
        Case{"Iso88591CurrencySign", "UTF-8", "ISO-8859-1", "\xA4", 8, "\xC2\xA4", 1, 0},
        Case{"Ibm850", "UTF-8", "IBM850", "\x82", 8, "\xC3\xA9", 1, 0},
        Case{"Koi8R", "UTF-8", "KOI8-R", "\xC1", 8, "\xD0\xB0", 1, 0},
        Case{"ShiftJisTwoBytes", "UTF-8", "SHIFT-JIS", "a\x93\xFA", 8, "a\xE6\x97\xA5", 3, 0},
        Case{"Big5TwoBytes", "UTF-8", "BIG-5", "\xA4\xA4", 8, "\xE4\xB8\xAD", 2, 0},
        Case{"Windows936TwoBytes", "UTF-8", "WINDOWS-936", "\xD6\xD0", 8, "\xE4\xB8\xAD", 2, 0},
        Case{"EucKr", "UTF-8", "EUC-KR", "\xB0\xA1", 8, "\xEA\xB0\x80", 2, 0},
        Case{"EucJp", "UTF-8", "EUC-JP", "\xC6\xFC", 8, "\xE6\x97\xA5", 2, 0},
        Case{"Utf16Be", "UTF-8", "UTF-16BE", "\x00\xE9"sv, 8, "\xC3\xA9", 2, 0},
        Case{"Utf32Le", "UTF-8", "UTF-32LE", "\x00\xF6\x01\x00"sv, 8, "\xF0\x9F\x98\x80", 4, 0},
        Case{"Utf8ToShiftJis", "SHIFT-JIS", "UTF-8", "\xE6\x97\xA5", 8, "\x93\xFA", 3, 0},
        Case{"Utf7", "UTF-8", "UTF-7", "Hi +AOk-", 16, "Hi \xC3\xA9", 8, 0},
        // Where it stops.
        Case{"OutputFullAfterWholeCharacters", "UTF-8", "UCS-2LE", kUcs2, 4, "\xC3\xA9", 2, E2BIG},
        Case{"OddTrailingByte", "UTF-8", "UCS-2LE", "A\0B"sv, 8, "A", 2, EINVAL},
        Case{"HalfASurrogatePairAtTheEnd", "UTF-8", "UCS-2LE", "A\0\x3D\xD8"sv, 8, "A", 2, EINVAL},
        Case{"LoneLowSurrogate", "UTF-8", "UCS-2LE", "A\0\x00\xDC"sv, 8, "A", 2, EILSEQ},
        Case{"LeadByteAtTheEnd", "UTF-8", "SHIFT-JIS", "a\x93", 8, "a", 1, EINVAL},
        Case{"InvalidUtf8", "UCS-2LE", "UTF-8",
             "a\xFF"
             "b",
             8, "a\0"sv, 1, EILSEQ},
        Case{"OverlongUtf8", "UCS-2LE", "UTF-8", "a\xE0\x80\xAF", 8, "a\0"sv, 1, EILSEQ},
        Case{"SurrogateEncodedInUtf8", "UCS-2LE", "UTF-8", "a\xED\xA0\x80", 8, "a\0"sv, 1, EILSEQ},
        Case{"Utf8CutOffAtTheEnd", "UCS-2LE", "UTF-8", "a\xE2\x82", 8, "a\0"sv, 1, EINVAL},
        // No look-alike and no '?' for a character the code page lacks.
        Case{"CharacterTheCodePageLacks", "WINDOWS-1252", "UTF-8", "a\xE2\x98\xBA", 8, "a", 1,
             EILSEQ}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// libmdb converts in one call; a caller with a small buffer goes on where it stopped.
TEST(Iconv, GoesOnWhereAFullOutputStoppedIt) {
    const iconv_t cd = iconv_open("UTF-8", "UCS-2LE");
    ASSERT_NE(cd, kFailed);
    std::string out;
    std::string_view in = kUcs2;
    const std::size_t rooms[] = {3, 3, 8};
    const int errors[] = {E2BIG, E2BIG, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const Result r = convertOnce(cd, in, rooms[i]);
        EXPECT_EQ(r.error, errors[i]) << "call " << i;
        out += r.out;
        in.remove_prefix(r.used);
    }
    EXPECT_EQ(out, kUtf8);
    EXPECT_TRUE(in.empty());
    // The call that flushes a state has none to write.
    EXPECT_EQ(iconv(cd, nullptr, nullptr, nullptr, nullptr), 0U);
    EXPECT_EQ(iconv_close(cd), 0);
}

TEST(Iconv, WritesUtf7ThatReadsBackTheSame) {
    const iconv_t to = iconv_open("UTF-7", "UTF-8");
    const iconv_t back = iconv_open("UTF-8", "UTF-7");
    ASSERT_NE(to, kFailed);
    ASSERT_NE(back, kFailed);
    const Result utf7 = convertOnce(to, kUtf8, 64);
    EXPECT_EQ(utf7.error, 0);
    EXPECT_EQ(utf7.used, kUtf8.size());
    EXPECT_EQ(convertOnce(back, utf7.out, 64).out, kUtf8);
    // All or nothing: too little room converts nothing.
    const Result cramped = convertOnce(to, kUtf8, 2);
    EXPECT_EQ(cramped.error, E2BIG);
    EXPECT_EQ(cramped.used, 0U);
    iconv_close(to);
    iconv_close(back);
}

// Every name libmdb 1.0.1 may ask for (its own defaults and the code pages a Jet 3 file may
// declare) opens both ways.
TEST(Iconv, OpensEveryEncodingLibmdbNames) {
    for (const char* name :
         {"UTF-8",        "UCS-2LE",      "CP1252",       "IBM437",       "IBM850",
          "IBM852",       "IBM855",       "IBM860",       "IBM861",       "IBM862",
          "IBM863",       "IBM864",       "IBM865",       "IBM866",       "IBM869",
          "WINDOWS-874",  "SHIFT-JIS",    "WINDOWS-936",  "BIG-5",        "BIG5-HKSCS",
          "UTF-16LE",     "UTF-16BE",     "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252",
          "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255", "WINDOWS-1256", "WINDOWS-1257",
          "WINDOWS-1258", "CP1361",       "UTF-32LE",     "UTF-32BE",     "KOI8-R",
          "EUC-JP",       "KOI8-U",       "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",
          "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",
          "ISO-8859-9",   "ISO-8859-13",  "ISO-8859-15",  "EUC-CN",       "EUC-KR",
          "UTF-7"}) {
        for (const bool reading : {true, false}) {
            const iconv_t cd = reading ? iconv_open("UTF-8", name) : iconv_open(name, "UTF-8");
            EXPECT_NE(cd, kFailed) << name << (reading ? " to UTF-8" : " from UTF-8");
            if (cd != kFailed) iconv_close(cd);
        }
    }
}

TEST(Iconv, AnUnknownNameIsInvalid) {
    for (const char* name : {"NO-SUCH-ENCODING", "", "CP99999", "WINDOWS-", "ISO-8859-99",
                             "UTF-8//TRANSLIT", "A-NAME-LONGER-THAN-ANY-ENCODING-HAS"}) {
        errno = 0;
        EXPECT_EQ(iconv_open("UTF-8", name), kFailed) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        errno = 0;
        EXPECT_EQ(iconv_open(name, "UTF-8"), kFailed) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
}

// libmdb converts with the handle it opened without looking whether that failed.
TEST(Iconv, AFailedHandleConvertsNothing) {
    char text[] = "abc";
    char* in = text;
    std::size_t inLeft = 3;
    char buffer[8];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    errno = 0;
    EXPECT_EQ(iconv(kFailed, &in, &inLeft, &out, &outLeft), static_cast<std::size_t>(-1));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(inLeft, 3U);
    EXPECT_EQ(outLeft, sizeof buffer);
}

}  // namespace
