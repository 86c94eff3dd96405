// SPDX-License-Identifier: MIT
#include <QApplication>

#include <iostream>

#include "app/command_line.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "platform/command_line.h"
#include "window/frm_table1.h"

int main(int argc, char* argv[]) {
    using varnolet::CommandLine;
    // Read before Qt starts: --help and --version need no display.
    const CommandLine line = varnolet::parseCommandLine(varnolet::programArguments(argc, argv));
    // A window program on Windows answers these in the console it was started from.
    if (line.action != CommandLine::Action::Run) varnolet::platform::useStartingConsole();
    switch (line.action) {
        case CommandLine::Action::Help:
            std::cout << varnolet::helpText(varnolet::kBuildDatabaseLocation);
            return 0;
        case CommandLine::Action::Version:
            std::cout << varnolet::versionText();
            return 0;
        case CommandLine::Action::UsageError:
            std::cerr << varnolet::usageErrorText(line.error);
            return varnolet::kExitUsage;
        case CommandLine::Action::Run:
            break;
    }
    // Qt sees only the program's name, so a file name that looks like a Qt option stays ours.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    varnolet::identifyApplication();
    varnolet::loadQtTranslations(app);
    varnolet::frmTable1 form;
    varnolet::wireHandlers(form);
    varnolet::startWindow(
        form, varnolet::startupDatabase(varnolet::kBuildDatabaseLocation, line.databaseFile));
    return QApplication::exec();
}
