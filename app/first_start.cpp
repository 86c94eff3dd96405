// SPDX-License-Identifier: MIT
#include "app/first_start.h"

#include <filesystem>

#include "app/database_location.h"
#include "contact_file/contact_file.h"
#include "platform/files.h"
#include "window/toolkit.h"

namespace varnolet {
namespace {

namespace fs = std::filesystem;

// Makes the missing folders above `file` (for the user only), the contact database itself
// (readable by the user only), and on failure takes away the folders it made.
void makeEmptyContactList(const fs::path& file) {
    tools::MissingFolders folders(file);
    tools::NewContactDatabase database(file);
    database.commit();
    folders.keep();
}

}  // namespace

void offerToCreate(const std::string& file) {
    std::error_code error;
    if (fs::symlink_status(platform::pathFromString(file), error).type() !=
        fs::file_type::not_found)
        return;
    const QString question =
        QStringLiteral("There is no contact list yet. Make an empty one in '") +
        QString::fromStdString(file) + QStringLiteral("'?");
    if (toolkit::MsgBox(question, toolkit::kYesNoQuestion) != toolkit::kAnswerYes) return;
    try {
        makeEmptyContactList(platform::pathFromString(file));
    } catch (const tools::ToolError& failure) {
        toolkit::MsgBox(QString::fromUtf8(failure.what()), toolkit::kCritical,
                        QStringLiteral("Error"));
    }
}

}  // namespace varnolet
