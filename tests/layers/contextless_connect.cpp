// SPDX-License-Identifier: MIT
// Never built: a connection without a context object, which scripts/lint.sh must find (Qt 6.4
// ignores QT_NO_CONTEXTLESS_CONNECT), so that the check is known to find one.
#include <QObject>
#include <QTimer>

void connectWithoutContext(QTimer& timer) {
    QObject::connect(&timer, &QTimer::timeout, [] {});
}
