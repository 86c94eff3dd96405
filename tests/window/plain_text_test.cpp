// SPDX-License-Identifier: MIT
// A multi-line box's text going back to the file: what the user did not change keeps its
// stored characters and line ends.
#include <gtest/gtest.h>

#include <QString>

#include "window/plain_text.h"

namespace varnolet::testing {
namespace {

struct LineEndCase {
    const char* what;
    const char16_t* stored;
    const char16_t* edited;  // as the box gives it: every line end "\n"
    const char16_t* expected;
};

TEST(PlainTextTest, UntouchedPartsKeepTheirStoredLineEnds) {
    const LineEndCase cases[] = {
        {"nothing changed", u"a\r\nb\r\n", u"a\nb\n", u"a\r\nb\r\n"},
        {"appended to the last line", u"1 Road\r\nTown", u"1 Road\nTownX", u"1 Road\r\nTownX"},
        {"a typed line end takes the value's own", u"a\r\nb", u"a\nb\nc", u"a\r\nb\r\nc"},
        {"changed in the middle", u"one\r\ntwo\r\nthree", u"one\ntWo\nthree",
         u"one\r\ntWo\r\nthree"},
        {"a line joined to the next", u"one\r\ntwo", u"onetwo", u"onetwo"},
        {"old Mac line ends", u"a\rb", u"a\nbc", u"a\rbc"},
        {"mixed line ends stay as they were", u"a\nb\r\nc", u"a\nb\nc\nd", u"a\nb\r\nc\nd"},
        {"no line end in the value: typed ones are LF", u"ab", u"a\nb", u"a\nb"},
        {"everything replaced", u"x\r\ny", u"new\ntext", u"new\r\ntext"},
        {"emptied", u"x\r\ny", u"", u""},
        {"a no-break space kept", u"a\u00a0b", u"a\u00a0bc", u"a\u00a0bc"},
        {"a line separator stored is kept", u"a\u2028b", u"a\nb!", u"a\u2028b!"},
    };
    for (const LineEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(withStoredLineEnds(QString::fromUtf16(c.stored), QString::fromUtf16(c.edited)),
                  QString::fromUtf16(c.expected));
    }
}

TEST(PlainTextTest, TheBoxTextKeepsNoBreakSpacesAndTurnsSeparatorsIntoLineFeeds) {
    EXPECT_EQ(boxText(QString::fromUtf16(u"a\u00a0b\u2029c\u2028d")),
              QString::fromUtf16(u"a\u00a0b\nc\nd"));
}

}  // namespace
}  // namespace varnolet::testing
