// SPDX-License-Identifier: MIT
#include "tools/lists.h"

#include <system_error>

#include "platform/files.h"
#include "platform/single_quoted.h"
#include "store/database.h"
#ifdef VARNOLET_HAS_POSTGRESQL
#include "contact_server/server_list.h"
#endif

namespace varnolet::tools {
namespace {

#ifndef VARNOLET_HAS_POSTGRESQL
[[noreturn]] void noServers() {
    throw ToolError("This build of varnolet-db cannot reach contact lists on a server.");
}
#endif

bool fileExists(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::symlink_status(file, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

bool isServerList(const std::string& name) { return Database::isServerName(name); }

std::string listLabel(const std::string& name) {
#ifdef VARNOLET_HAS_POSTGRESQL
    if (isServerList(name)) return singleQuoted(serverListLabel(name));
#endif
    return singleQuoted(name);
}

std::unique_ptr<ContactTarget> openTarget(const std::string& name, TargetKind kind) {
    std::unique_ptr<ContactTarget> target;
    if (isServerList(name)) {
#ifdef VARNOLET_HAS_POSTGRESQL
        using Mode = ServerContactTarget::Mode;
        target = std::make_unique<ServerContactTarget>(
            name, kind == TargetKind::New      ? Mode::NewTable
                  : kind == TargetKind::Append ? Mode::Existing
                                               : Mode::NewOrExisting);
#else
        noServers();
#endif
    } else {
        const std::filesystem::path file = platform::pathFromString(name);
        if (kind == TargetKind::New || (kind == TargetKind::Empty && !fileExists(file)))
            target = std::make_unique<NewContactDatabase>(file);
        else
            target = std::make_unique<AppendedContactDatabase>(file);
    }
    if (kind == TargetKind::Empty && target->existing() > 0)
        throw ToolError(listLabel(name) + " already holds " + std::to_string(target->existing()) +
                        (target->existing() == 1 ? " contact" : " contacts") +
                        "; nothing was copied. Add --append to add to them.");
    return target;
}

std::unique_ptr<ContactSource> openSource(const std::string& name) {
    if (isServerList(name)) {
#ifdef VARNOLET_HAS_POSTGRESQL
        return std::make_unique<ServerContactReader>(name);
#else
        noServers();
#endif
    }
    return std::make_unique<ContactFileReader>(platform::pathFromString(name));
}

}  // namespace varnolet::tools
