// SPDX-License-Identifier: MIT
#pragma once
// Start-up seen from outside: from spawning a program to the moment its window on the X
// display first shows what it shows once settled (the first contact), read back from the
// X server itself.
#include <optional>
#include <string>
#include <vector>

namespace varnolet::bench {

// Milliseconds of each run, one entry per program per run, the programs taken in turn so
// that drifts of the machine fall on all alike. Nullopt when there is no X display.
std::optional<std::vector<std::vector<double>>> measureStartups(
    const std::vector<std::string>& programs, int runs, std::string& problem);

}  // namespace varnolet::bench
