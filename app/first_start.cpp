// SPDX-License-Identifier: MIT
#include "app/first_start.h"

#include <filesystem>
#include <vector>

#include "app/database_location.h"
#include "contact_file/contact_file.h"
#include "window/toolkit.h"

namespace varnolet {
namespace {

namespace fs = std::filesystem;

// Makes the missing directories above `file`, the contact database itself, and on failure
// takes away the directories it made.
void makeEmptyContactList(const fs::path& file) {
    std::vector<fs::path> made;
    std::error_code error;
    for (fs::path directory = file.parent_path();
         !directory.empty() &&
         fs::symlink_status(directory, error).type() == fs::file_type::not_found;
         directory = directory.parent_path()) {
        made.push_back(directory);
        if (directory == directory.parent_path()) break;
    }
    try {
        for (auto it = made.rbegin(); it != made.rend(); ++it) fs::create_directory(*it);
        tools::NewContactDatabase database(file);
        database.commit();
    } catch (...) {
        for (const fs::path& directory : made) fs::remove(directory, error);  // only if empty
        throw;
    }
}

}  // namespace

void offerToCreate(const std::string& file) {
    std::error_code error;
    if (fs::symlink_status(nativePath(file), error).type() != fs::file_type::not_found) return;
    const QString question =
        QStringLiteral("There is no contact list yet. Make an empty one in '") +
        QString::fromStdString(file) + QStringLiteral("'?");
    if (toolkit::MsgBox(question, toolkit::kYesNoQuestion) != toolkit::kAnswerYes) return;
    try {
        makeEmptyContactList(nativePath(file));
    } catch (const tools::ToolError& failure) {
        toolkit::MsgBox(QString::fromUtf8(failure.what()), toolkit::kCritical,
                        QStringLiteral("Error"));
    } catch (const fs::filesystem_error& failure) {
        toolkit::MsgBox(QStringLiteral("Cannot make the folder '") +
                            QString::fromStdString(pathName(failure.path1())) +
                            QStringLiteral("': ") +
                            QString::fromStdString(failure.code().message()) + QStringLiteral("."),
                        toolkit::kCritical, QStringLiteral("Error"));
    }
}

}  // namespace varnolet
