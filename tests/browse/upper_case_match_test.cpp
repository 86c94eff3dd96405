// SPDX-License-Identifier: MIT
#include "browse/upper_case_match.h"

#include <gtest/gtest.h>

#include <random>

namespace varnolet {
namespace {

struct MatchCase {
    const char* search;
    const char* box;
    bool matches;
};

class UpperCaseMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(UpperCaseMatchTest, AnswersAsUpperCasingBothTexts) {
    const MatchCase& c = GetParam();
    const QString search = QString::fromUtf8(c.search);
    const QString box = QString::fromUtf8(c.box);
    EXPECT_EQ(UpperCaseMatch(search).matches(box), c.matches);
    EXPECT_EQ(search.toUpper() == box.toUpper(), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpperCaseMatchTest,
    ::testing::Values(MatchCase{"smith", "Smith", true}, MatchCase{"SMITH", "smith", true},
                      MatchCase{"Smith ", "Smith", false}, MatchCase{"Smi", "Smith", false},
                      MatchCase{"", "", true}, MatchCase{"", " ", false},
                      MatchCase{"straße", "STRASSE", true}, MatchCase{"STRASSE", "straße", true},
                      MatchCase{"strasse", "Straße", true}, MatchCase{"Weiß", "WEISS", true},
                      MatchCase{"müller", "MÜLLER", true}, MatchCase{"muller", "Müller", false},
                      MatchCase{"ı", "I", true}, MatchCase{"I", "ı", true},
                      MatchCase{"ﬁle", "FILE", true}, MatchCase{"0700 1", "0700 1", true},
                      MatchCase{"a@b.org", "A@B.ORG", true}, MatchCase{"[", "{", false},
                      MatchCase{"Søren", "SØREN", true}, MatchCase{"é", "e", false}));

// Texts drawn from a small alphabet where ASCII and other letters meet.
TEST(UpperCaseMatchRandom, AgreesWithToUpperOnMixedTexts) {
    const QString alphabet = QString::fromUtf8("aAsSzZ ß1ıIiéÉﬁfF@");
    std::mt19937 random(7);
    auto draw = [&] {
        QString text;
        const int length = static_cast<int>(random() % 5);
        for (int i = 0; i < length; ++i)
            text += alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString search = draw();
        const QString box = draw();
        ASSERT_EQ(UpperCaseMatch(search).matches(box), search.toUpper() == box.toUpper())
            << search.toStdString() << " / " << box.toStdString();
    }
}

}  // namespace
}  // namespace varnolet
