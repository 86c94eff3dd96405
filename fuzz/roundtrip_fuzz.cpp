// SPDX-License-Identifier: MIT
// export -> import keeps every value: the input becomes one contact (values separated by
// 0xFF, a 0xFE value is NULL), which is written as vCard 4.0, vCard 3.0 and CSV and read
// back; any difference aborts. Values must be UTF-8 without NUL bytes, as every import
// stores them.
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "formats/csv.h"
#include "formats/text_util.h"
#include "formats/vcard.h"

namespace {

using namespace varnolet::tools;

ContactRow rowOf(std::string_view bytes) {
    ContactRow row;
    for (auto& value : row) {
        const std::size_t end = bytes.find('\xFF');
        const std::string_view text = bytes.substr(0, end);
        if (text != "\xFE") value = std::string(text);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    return row;
}

template <typename Read>
void expectBack(const ContactRow& row, const std::string& file, Read read) {
    std::istringstream in(file);
    std::ostringstream warnings;
    ImportCounts counts;
    int rows = 0;
    read(
        in,
        [&](const ContactRow& back) {
            ++rows;
            if (back != row) std::abort();
        },
        warnings, counts);
    if (rows != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ContactRow row = rowOf(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& value : row)
        // Not a row an import could have stored.
        if (value && (!isValidUtf8(*value) || hasNul(*value))) return -1;
    for (const VcardVersion version : {VcardVersion::v4, VcardVersion::v3}) {
        std::ostringstream out;
        VcardWriter(out, version).write(row);
        expectBack(row, out.str(), [](auto& in, const auto& visit, auto& warnings, auto& counts) {
            readVcards(in, "fuzz.vcf", VcardReadOptions{}, visit, warnings, counts);
        });
    }
    std::ostringstream out;
    CsvWriter writer(out);
    writer.write(row);
    expectBack(row, out.str(), [](auto& in, const auto& visit, auto& warnings, auto& counts) {
        readCsv(in, "fuzz.csv", CsvReadOptions{}, visit, warnings, counts);
    });
    return 0;
}
