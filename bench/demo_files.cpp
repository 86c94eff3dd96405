// SPDX-License-Identifier: MIT
#include "bench/demo_files.h"

#include <stdexcept>
#include <string>

#include <QProcess>
#include <QString>

namespace fs = std::filesystem;

namespace varnolet::bench {

fs::path demoFile(const fs::path& buildDirectory, long rows) {
    const fs::path directory = buildDirectory / "bench-data";
    const fs::path file = directory / ("demo-" + std::to_string(rows) + ".mdb");
    if (fs::exists(file)) return file;
    fs::create_directories(directory);
    const fs::path partial = directory / ("demo-" + std::to_string(rows) + ".partial");
    fs::remove(partial);
    QProcess tool;
    tool.start(
        QString::fromStdString((buildDirectory / "varnolet-db").string()),
        {QStringLiteral("demo"), QString::fromStdString(partial.string()), QString::number(rows)});
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        throw std::runtime_error("varnolet-db demo failed for " + file.string() + ": " +
                                 tool.readAllStandardError().toStdString());
    fs::rename(partial, file);
    return file;
}

}  // namespace varnolet::bench
