// SPDX-License-Identifier: MIT
#pragma once
// The command line of varnolet-db: subcommands, their help and their exit statuses.
#include <ostream>
#include <string>
#include <vector>

namespace varnolet::tools {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs varnolet-db with `arguments` (without the program name); returns the exit status.
int runVarnoletDb(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace varnolet::tools
