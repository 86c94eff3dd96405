// SPDX-License-Identifier: MIT
// varnolet-db: makes, converts and exports Varnolet contact databases.
#include <iostream>

#include "access/child_process.h"
#include "contact_file/interrupt.h"
#include "platform/command_line.h"
#include "tools/commands.h"

int main(int argc, char* argv[]) {
    // The Access reader's child is this program started again (Windows).
    varnolet::tools::runChildWorkIfAsked();
    std::ios::sync_with_stdio(false);
    varnolet::platform::prepareStandardStreams();
    varnolet::tools::installInterruptCleanup();
    return varnolet::tools::runVarnoletDb(varnolet::platform::programArguments(argc, argv),
                                          std::cout, std::cerr);
}
