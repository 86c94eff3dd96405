// SPDX-License-Identifier: MIT
// varnolet-db: makes, converts and exports Varnolet contact databases.
#include <iostream>

#include "tools/commands.h"

int main(int argc, char* argv[]) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return varnolet::tools::runVarnoletDb(arguments, std::cout, std::cerr);
}
