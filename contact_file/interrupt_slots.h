// SPDX-License-Identifier: MIT
#pragma once
// The registered temporary files, which both systems' interrupt handlers remove. The handler
// may only touch static memory and calls safe at any moment, so the names live in fixed
// slots, in the form the system's own removal takes: char on POSIX, wchar_t on Windows.
#include <filesystem>

namespace varnolet::tools {

using NameChar = std::filesystem::path::value_type;

// Calls `remove` with the name of every registered file; safe in a signal handler.
void forEachRegisteredFile(void (*remove)(const NameChar* name));

// Forgets every registered file at once.
void forgetEveryTemporaryFile();

}  // namespace varnolet::tools
