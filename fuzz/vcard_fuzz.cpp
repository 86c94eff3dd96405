// SPDX-License-Identifier: MIT
// import-vcard's reader on any bytes: it may refuse them with a ToolError, but must not
// crash, hang or hand over a value that is not UTF-8. Every contact it takes must come back
// the same through export-vcard (4.0 and 3.0) and import-vcard again.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "formats/text_util.h"
#include "formats/vcard.h"

namespace {

using namespace varnolet::tools;

std::vector<ContactRow> read(const std::string& bytes) {
    std::istringstream in(bytes);
    std::ostringstream warnings;
    ImportCounts counts;
    std::vector<ContactRow> rows;
    readVcards(
        in, "fuzz.vcf", VcardReadOptions{},
        [&](const ContactRow& row) {
            for (const auto& value : row)
                if (value && !isValidUtf8(*value)) std::abort();
            rows.push_back(row);
        },
        warnings, counts);
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<ContactRow> rows;
    try {
        rows = read(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const ToolError&) {
        return 0;
    }
    for (const VcardVersion version : {VcardVersion::v4, VcardVersion::v3}) {
        std::ostringstream out;
        VcardWriter writer(out, version);
        for (const ContactRow& row : rows) writer.write(row);
        if (read(out.str()) != rows) std::abort();  // a ToolError here is a fault as well
    }
    return 0;
}
