// SPDX-License-Identifier: MIT
#pragma once
// Removing the temporary files of unfinished new files when the run is interrupted (Ctrl+C,
// SIGTERM). A SIGKILL cannot be caught; what it leaves stays.
#include <filesystem>

namespace varnolet::tools {

// Makes SIGINT and SIGTERM remove every registered file, then end the process as the signal
// would have; on Windows the console's Ctrl+C, Ctrl+Break and close events. Called once, by
// main().
void installInterruptCleanup();

// Registers a temporary file for removal on an interrupt; returns a slot for forgetting it,
// or -1 when every slot is taken (the file is then only removed the ordinary way).
int registerTemporaryFile(const std::filesystem::path& file);
void forgetTemporaryFile(int slot);

// In a child process made by fork(): the parent's files are not the child's to remove.
void forgetTemporaryFilesInChild();

}  // namespace varnolet::tools
