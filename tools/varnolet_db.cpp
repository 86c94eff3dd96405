// SPDX-License-Identifier: MIT
// varnolet-db: makes, converts and exports Varnolet contact databases.
#include <iostream>

#include "tools/commands.h"
#include "tools/interrupt.h"

int main(int argc, char* argv[]) {
    std::ios::sync_with_stdio(false);
    varnolet::tools::installInterruptCleanup();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return varnolet::tools::runVarnoletDb(arguments, std::cout, std::cerr);
}
