// SPDX-License-Identifier: MIT
#include "window/plain_text.h"

#include <algorithm>
#include <vector>

namespace varnolet {
namespace {

constexpr QChar kLineFeed = u'\n';
constexpr QChar kReturn = u'\r';

bool isSeparator(QChar c) { return c == QChar::ParagraphSeparator || c == QChar::LineSeparator; }

// The stored text split as the box splits it: each character is a unit, and so is each
// line end ("\r\n" counts once). `starts` holds where each unit begins, plus the end.
struct Units {
    QString normalised;  // one character per unit, line ends as "\n"
    std::vector<qsizetype> starts;
    QString lineEnd = QString(kLineFeed);
};

Units unitsOf(const QString& stored) {
    Units units;
    units.normalised.reserve(stored.size());
    units.starts.reserve(static_cast<std::size_t>(stored.size()) + 1);
    bool lineEndSeen = false;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        units.starts.push_back(i);
        const QChar c = stored.at(i);
        if (c == kReturn || c == kLineFeed) {
            const bool crlf =
                c == kReturn && i + 1 < stored.size() && stored.at(i + 1) == kLineFeed;
            if (!lineEndSeen) units.lineEnd = stored.mid(i, crlf ? 2 : 1);
            lineEndSeen = true;
            if (crlf) ++i;
            units.normalised += kLineFeed;
        } else {
            units.normalised += isSeparator(c) ? kLineFeed : c;
        }
    }
    units.starts.push_back(stored.size());
    return units;
}

}  // namespace

QString boxText(const QString& rawText) {
    QString text = rawText;
    for (QChar& c : text)
        if (isSeparator(c)) c = kLineFeed;
    return text;
}

QString withStoredLineEnds(const QString& stored, const QString& edited) {
    const Units units = unitsOf(stored);
    const QString& before = units.normalised;
    const qsizetype shorter = std::min(before.size(), edited.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == edited.at(prefix)) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == edited.at(edited.size() - 1 - suffix))
        ++suffix;

    QString typed = edited.mid(prefix, edited.size() - prefix - suffix);
    if (units.lineEnd != QString(kLineFeed)) typed.replace(kLineFeed, units.lineEnd);
    const auto unit = [&](qsizetype index) {
        return units.starts.at(static_cast<std::size_t>(index));
    };
    return stored.left(unit(prefix)) + typed + stored.mid(unit(before.size() - suffix));
}

}  // namespace varnolet
