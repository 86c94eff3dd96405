// SPDX-License-Identifier: MIT
// The WebDAV answers of an address-book server, on any bytes: the parser may refuse them
// with a MultistatusError, but must not crash or hang, and every response it hands over has
// an href.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/multistatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    try {
        const varnolet::sync::Multistatus answer = varnolet::sync::parseMultistatus(xml);
        for (const auto& response : answer.responses)
            if (response.href.empty()) std::abort();
    } catch (const varnolet::sync::MultistatusError&) {
    }
    const int code = varnolet::sync::statusCode(xml);
    if (code < 0 || code > 999) std::abort();
    return 0;
}
