// SPDX-License-Identifier: MIT
// import-vcard's reader on any bytes: it may refuse them with a ToolError, but must not
// crash, hang or hand over a value that is not UTF-8.
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "tools/text_util.h"
#include "tools/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnolet::tools;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream warnings;
    ImportCounts counts;
    try {
        readVcards(
            in, "fuzz.vcf",
            [](const ContactRow& row) {
                for (const auto& value : row)
                    if (value && !isValidUtf8(*value)) std::abort();
            },
            warnings, counts);
    } catch (const ToolError&) {
    }
    return 0;
}
