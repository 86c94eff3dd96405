// SPDX-License-Identifier: MIT
#pragma once
// The lists varnolet-db reads and writes, a contact file or a list on a server, chosen by
// the name: a postgresql:// or postgres:// name is a server's.
#include <memory>
#include <string>

#include "contact_file/contact_file.h"

namespace varnolet::tools {

[[nodiscard]] bool isServerList(const std::string& name);
// The list as messages name it: a file in quotes, a list on a server as
// 'user@host/database', never with its password.
[[nodiscard]] std::string listLabel(const std::string& name);

enum class TargetKind {
    New,     // a new file, or a new Table1 on a server: refused when there is one
    Append,  // an existing list, checked as the window checks it
    Empty,   // made when missing; an existing one is taken only while it holds no contact
};
// Where contacts go, in one transaction that commit() ends: all of them or none.
[[nodiscard]] std::unique_ptr<ContactTarget> openTarget(const std::string& name, TargetKind kind);
// An existing list to read, checked as the window checks it.
[[nodiscard]] std::unique_ptr<ContactSource> openSource(const std::string& name);

}  // namespace varnolet::tools
