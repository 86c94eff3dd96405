// SPDX-License-Identifier: MIT
#include <QStandardPaths>
#include <string>

#include "app/database_location.h"

namespace varnolet {

std::string userDataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

}  // namespace varnolet
