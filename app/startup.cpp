// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include <filesystem>

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/first_start.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace varnolet {

void identifyApplication() {
    // Qt 6.4 takes the class of WM_CLASS from the application name; the window titles are
    // set explicitly and do not follow it.
    QCoreApplication::setApplicationName(QString::fromUtf8(kApplicationId));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNOLET_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kApplicationId));
}

void loadQtTranslations(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

std::string toolCommand(const std::vector<std::string>& arguments) {
    std::string program = "varnolet-db";
    try {
        const std::filesystem::path beside =
            toolkit::ProgramDirectory() / platform::programFileName(program);
        std::error_code error;
        if (std::filesystem::is_regular_file(beside, error))
            program = platform::commandWord(platform::pathToString(beside));
    } catch (const toolkit::ToolkitError&) {
        // The program cannot find its own folder: the bare name is all there is to give.
    }
    for (const std::string& argument : arguments) program += " " + platform::commandWord(argument);
    return program;
}

void startWindow(frmTable1& form, const StartupDatabase& database) {
    form.databaseFile = database.file;
    form.datPrimaryRS.ToolCommand = toolCommand;
    if (database.offerToCreate) toolkit::RunHandler([&] { offerToCreate(database.file); });
    form.start();
}

}  // namespace varnolet
