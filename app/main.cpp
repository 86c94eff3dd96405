// SPDX-License-Identifier: MIT
#include <QApplication>

#include "app/wiring.h"
#include "window/frm_table1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    varnolet::frmTable1 form;
    varnolet::wireHandlers(form);
    form.start();
    return QApplication::exec();
}
