// SPDX-License-Identifier: MIT
#include "store/database.h"

#include "store/sqlite/file_database.h"
#ifdef VARNOLET_HAS_POSTGRESQL
#include "store/postgresql/server_database.h"
#endif

namespace varnolet {

bool Database::isServerName(std::string_view name) {
    // The two schemes libpq takes for a connection URI; a service alone is given as
    // postgresql://?service=NAME.
    return name.starts_with("postgresql://") || name.starts_with("postgres://");
}

void Database::checkFile(const std::string& name) {
    if (!isServerName(name)) FileDatabase::checkFile(name);
}

std::string Database::titleName(const std::string& name) {
    if (!isServerName(name)) return {};
#ifdef VARNOLET_HAS_POSTGRESQL
    return serverShownName(name);
#else
    return {};
#endif
}

std::unique_ptr<Database> Database::open(const std::string& name,
                                         const DatabaseSettings& settings) {
    if (!isServerName(name)) return std::make_unique<FileDatabase>(name, settings);
#ifdef VARNOLET_HAS_POSTGRESQL
    return std::make_unique<ServerDatabase>(name, settings);
#else
    throw StoreError("This build of Varnolet cannot open contact lists on a server.",
                     StoreErrorKind::NotOpen);
#endif
}

std::unique_ptr<ContactBatch> Database::beginBatch() {
    throw StoreError("Contacts cannot be added to " + shownName() + " in one transaction.");
}

}  // namespace varnolet
