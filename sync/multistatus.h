// SPDX-License-Identifier: MIT
#pragma once
// The WebDAV answers the address-book client reads (RFC 4918's multistatus, with the
// CardDAV, RFC 6578 and RFC 5397 properties it asks for), taken apart by libxml2. The
// server's answer is outside input: anything that is not such a document is refused.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnolet::sync {

// An answer that is not a multistatus document, or not well-formed XML.
class MultistatusError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One <response>: its href and the properties that came with status 200.
struct DavResponse {
    std::string href;
    // The response's own status (a member removed since a sync token answers 404); 0 when
    // the response carries its status per property instead.
    int status = 0;
    std::optional<std::string> etag;
    bool collection = false;
    bool addressBook = false;
    std::optional<std::string> displayName;
    std::optional<std::string> principal;    // current-user-principal's href
    std::optional<std::string> addressHome;  // addressbook-home-set's (first) href
    std::optional<std::string> syncToken;    // the collection's sync-token property
};

struct Multistatus {
    std::vector<DavResponse> responses;
    std::optional<std::string> syncToken;  // what a sync-collection report ends with
};

// Throws MultistatusError.
Multistatus parseMultistatus(std::string_view xml);

// The code of a status line "HTTP/1.1 404 Not Found"; 0 when it has none.
int statusCode(std::string_view line);

}  // namespace varnolet::sync
