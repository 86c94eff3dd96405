// SPDX-License-Identifier: MIT
// The bare floor of start-up, measured from outside like the real program: a window with the
// same widgets, the database beside the program opened with the bare SQLite API, the keyset
// read and the first row shown.
#include <QApplication>

#include "bench/bare_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    varnolet::bench::BareWindow window;
    window.show();
    const varnolet::bench::BareStart start(
        (QCoreApplication::applicationDirPath() + QStringLiteral("/varnolet.mdb")).toStdString(),
        window);
    return QApplication::exec();
}
