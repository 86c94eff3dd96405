// SPDX-License-Identifier: MIT
#pragma once
#include <filesystem>

namespace varnolet::bench {

// The demo database of `rows` contacts, made once with "varnolet-db demo" and kept in
// bench-data/ of the build directory for later runs. Throws std::runtime_error.
std::filesystem::path demoFile(const std::filesystem::path& buildDirectory, long rows);

}  // namespace varnolet::bench
