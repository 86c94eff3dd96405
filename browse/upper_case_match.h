// SPDX-License-Identifier: MIT
#pragma once
#include <QString>
#include <QStringView>

namespace varnolet {

// The Search's match rule, "both texts upper-cased, then equal", with the search text
// upper-cased once. Gives exactly QString::toUpper's answer ("straße" matches "STRASSE");
// an ASCII box text is compared letter by letter without building its upper-case copy.
class UpperCaseMatch {
  public:
    explicit UpperCaseMatch(const QString& searchText);
    [[nodiscard]] bool matches(QStringView boxText) const;

  private:
    QString upper_;
    bool upperIsAscii_ = true;
};

}  // namespace varnolet
