// SPDX-License-Identifier: MIT
#include "sync/carddav.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "formats/text_util.h"
#include "sync/multistatus.h"

namespace varnolet::sync {
namespace {

// An answer larger than this is no address book's; it is refused rather than held.
constexpr std::size_t kMostAnswerBytes = 64U << 20U;
constexpr long kConnectSeconds = 20;
constexpr long kStalledSeconds = 60;
constexpr long kMostRedirects = 5;

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

UrlHandle parsedUrl(const std::string& url) {
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw DavError(DavFailure::NoBook, "'" + url + "' is not a URL.");
    return handle;
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

void initCurl() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

struct Receiver {
    std::string body;
    std::optional<std::string> etag;
    bool tooLarge = false;
    bool askedForAuth = false;  // a WWW-Authenticate header came
    bool offeredDigest = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& receiver = *static_cast<Receiver*>(self);
    const std::size_t bytes = size * count;
    if (receiver.body.size() + bytes > kMostAnswerBytes) {
        receiver.tooLarge = true;
        return 0;
    }
    receiver.body.append(data, bytes);
    return bytes;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& receiver = *static_cast<Receiver*>(self);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    // A redirect's headers come first; only the final answer's ETag counts.
    if (line.starts_with("HTTP/")) receiver.etag.reset();
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;
    const std::string name = tools::lowerAscii(line.substr(0, colon));
    if (name != "etag" && name != "www-authenticate") return bytes;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    if (name == "www-authenticate") {
        receiver.askedForAuth = true;
        const std::string scheme = tools::lowerAscii(value.substr(0, value.find(' ')));
        receiver.offeredDigest = receiver.offeredDigest || scheme == "digest";
        return bytes;
    }
    receiver.etag = std::string(value);
    return bytes;
}

std::string hostOf(const std::string& url) {
    try {
        const UrlHandle handle = parsedUrl(url);
        return part(handle.get(), CURLUPART_HOST).value_or(url);
    } catch (const DavError&) {
        return url;
    }
}

[[noreturn]] void failTransfer(CURLcode code, const char* detail, const std::string& url) {
    const std::string why = detail[0] ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            throw DavError(DavFailure::Unreachable,
                           "The server " + hostOf(url) + " cannot be reached (" + why + ").");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            throw DavError(DavFailure::Untrusted,
                           "The TLS certificate of " + hostOf(url) + " is not trusted (" + why +
                               "). If the server's certificate is your own, name the "
                               "certificate that signed it with --ca-file.");
        default:
            throw DavError(DavFailure::Server,
                           "Talking to " + hostOf(url) + " failed (" + why + ").");
    }
}

const char* kPropfindBook =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav"><d:prop>)"
    R"(<d:resourcetype/><d:displayname/><d:current-user-principal/><c:addressbook-home-set/>)"
    R"(</d:prop></d:propfind>)";

const char* kPropfindEtags =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getetag/><d:sync-token/>)"
    R"(</d:prop></d:propfind>)";

Multistatus propfind(DavClient& client, const std::string& url, const char* depth, const char* body,
                     std::string* finalUrl = nullptr) {
    const HttpAnswer answer = client.send(
        "PROPFIND", url,
        {std::string("Depth: ") + depth, "Content-Type: application/xml; charset=utf-8"}, body);
    if (finalUrl) *finalUrl = answer.url;
    if (answer.status != 207)
        throw DavError(DavFailure::NoBook, "There is no address book at " + shownUrl(url) +
                                               " (the server answered " +
                                               std::to_string(answer.status) + ").");
    try {
        return parseMultistatus(answer.body);
    } catch (const MultistatusError& error) {
        throw DavError(DavFailure::Server,
                       shownUrl(url) + ": " + error.what() + ", so it is not a CardDAV server.");
    }
}

std::string withSlash(std::string url) {
    if (!url.ends_with('/')) url += '/';
    return url;
}

std::string lastSegment(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool samePath(const std::string& a, const std::string& b) { return withSlash(a) == withSlash(b); }

}  // namespace

DavClient::DavClient(Credentials credentials, std::string caFile)
    : curl_(nullptr), credentials_(std::move(credentials)), caFile_(std::move(caFile)) {
    initCurl();
    curl_ = curl_easy_init();
    if (!curl_) throw DavError(DavFailure::Server, "libcurl could not be started.");
}

DavClient::~DavClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpAnswer DavClient::send(const std::string& method, const std::string& url,
                           const std::vector<std::string>& headers, const std::string& body) {
    CURL* curl = static_cast<CURL*>(curl_);
    curl_easy_reset(curl);
    Receiver receiver;
    char detail[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListFree> list;
    for (const std::string& header : headers) {
        curl_slist* grown = curl_slist_append(list.get(), header.c_str());
        if (!grown) throw DavError(DavFailure::Server, "Out of memory.");
        (void)list.release();
        list.reset(grown);
    }
    // Without a password, ~/.netrc gives it: libcurl finds the entry of a user named in the
    // URL, but not of one named with CURLOPT_USERNAME alone.
    std::string target = url;
    if (credentials_.user && !credentials_.password) {
        const UrlHandle handle = parsedUrl(url);
        curl_url_set(handle.get(), CURLUPART_USER, credentials_.user->c_str(), CURLU_URLENCODE);
        target = part(handle.get(), CURLUPART_URL).value_or(url);
    }
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMostRedirects);
    curl_easy_setopt(curl, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The first request asks the server which of Basic and Digest it takes; the later ones
    // use that one at once instead of asking again, which would send every card twice.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH,
                     auth_ ? *auth_ : static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    if (credentials_.user && credentials_.password) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_.user->c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.password->c_str());
    } else if (credentials_.password) {
        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.password->c_str());
    }
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "varnolet-db/" VARNOLET_VERSION);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &receiver);
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (body.empty()) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (receiver.tooLarge)
        throw DavError(DavFailure::Server, "The answer of " + hostOf(url) + " for " +
                                               shownUrl(url) + " is too large to be a card.");
    if (code != CURLE_OK) failTransfer(code, detail, url);
    if (!auth_ && receiver.askedForAuth)
        auth_ = static_cast<long>(receiver.offeredDigest ? CURLAUTH_DIGEST : CURLAUTH_BASIC);
    HttpAnswer answer;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    answer.url = effective ? effective : url;
    if (answer.status == 401)
        throw DavError(DavFailure::Refused,
                       "The server " + hostOf(url) +
                           " refused the user name or password (401). Check --user and the "
                           "password in --password-file, VARNOLET_SYNC_PASSWORD or ~/.netrc.");
    answer.body = std::move(receiver.body);
    answer.etag = std::move(receiver.etag);
    return answer;
}

std::string shownUrl(const std::string& url) {
    // Before libcurl reads it: a build without other protocols knows no ftp:// URL at all.
    const std::string given = tools::lowerAscii(url.substr(0, url.find(':')));
    if (given != "http" && given != "https")
        throw DavError(DavFailure::NoBook,
                       "The address book's URL must begin with https:// or "
                       "http://.");
    const UrlHandle handle = parsedUrl(url);
    const std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https"))
        throw DavError(DavFailure::NoBook,
                       "The address book's URL must begin with https:// or "
                       "http://.");
    curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
    return part(handle.get(), CURLUPART_URL).value_or(url);
}

std::optional<std::string> userOfUrl(const std::string& url, bool& hasPassword) {
    const UrlHandle handle = parsedUrl(url);
    hasPassword = part(handle.get(), CURLUPART_PASSWORD).has_value();
    char* user = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_USER, &user, CURLU_URLDECODE) != CURLUE_OK || !user)
        return std::nullopt;
    std::string text(user);
    curl_free(user);
    return text;
}

std::string resolve(const std::string& base, const std::string& href) {
    const UrlHandle handle = parsedUrl(base);
    if (curl_url_set(handle.get(), CURLUPART_URL, href.c_str(), 0) != CURLUE_OK)
        throw DavError(DavFailure::Server, "The server named '" + href + "', which is not a path.");
    curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
    return part(handle.get(), CURLUPART_URL).value_or(href);
}

std::string pathOf(const std::string& url) {
    const UrlHandle handle = parsedUrl(url);
    return part(handle.get(), CURLUPART_PATH).value_or("/");
}

namespace {

// scheme://host:port of a URL.
std::string originOf(const std::string& url) {
    const UrlHandle handle = parsedUrl(url);
    char* port = nullptr;
    std::string text = part(handle.get(), CURLUPART_SCHEME).value_or("") + "://" +
                       part(handle.get(), CURLUPART_HOST).value_or("");
    if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
        port) {
        text += std::string(":") + port;
        curl_free(port);
    }
    return text;
}

// The credentials go to the server the user named, and to no other that its answers name.
const std::string& onServer(const std::string& url, const std::string& start) {
    if (originOf(url) != originOf(start))
        throw DavError(DavFailure::NoBook, "The server at " + start + " points to another one, " +
                                               shownUrl(url) +
                                               ", which the sync does not follow with your "
                                               "password; give that address instead.");
    return url;
}

}  // namespace

BookChoice findAddressBook(DavClient& client, const std::string& url,
                           const std::optional<std::string>& bookName) {
    const std::string start = shownUrl(url);
    std::string here = start;
    Multistatus first;
    try {
        first = propfind(client, start, "0", kPropfindBook, &here);
    } catch (const DavError& error) {
        const std::string path = pathOf(start);
        if (error.failure() != DavFailure::NoBook || (path != "/" && !path.empty())) throw;
        // A server root that does not answer itself points to its CardDAV context here.
        first = propfind(client, resolve(start, "/.well-known/carddav"), "0", kPropfindBook, &here);
    }
    (void)onServer(here, start);
    const DavResponse* self = first.responses.empty() ? nullptr : &first.responses.front();
    if (self && self->addressBook)
        return {withSlash(onServer(resolve(here, self->href), start)),
                self->displayName && !self->displayName->empty() ? *self->displayName
                                                                 : lastSegment(self->href)};

    // The books are the address books among the members of the user's address-book home;
    // the given URL may be that home, the user's principal or the server's root.
    std::vector<std::string> homes;
    if (self && self->addressHome)
        homes.push_back(onServer(resolve(here, *self->addressHome), start));
    if (self && self->principal && !self->addressHome) {
        const std::string principal = onServer(resolve(here, *self->principal), start);
        const Multistatus answer = propfind(client, principal, "0", kPropfindBook);
        if (!answer.responses.empty() && answer.responses.front().addressHome)
            homes.push_back(
                onServer(resolve(principal, *answer.responses.front().addressHome), start));
    }
    if (homes.empty() && self && self->collection) homes.push_back(withSlash(here));

    std::vector<BookChoice> books;
    for (const std::string& home : homes) {
        const Multistatus members = propfind(client, home, "1", kPropfindBook);
        for (const DavResponse& member : members.responses) {
            if (!member.addressBook) continue;
            const std::string bookUrl = withSlash(onServer(resolve(home, member.href), start));
            if (std::any_of(books.begin(), books.end(),
                            [&](const BookChoice& b) { return b.url == bookUrl; }))
                continue;
            books.push_back({bookUrl, member.displayName && !member.displayName->empty()
                                          ? *member.displayName
                                          : lastSegment(member.href)});
        }
    }
    std::vector<BookChoice> chosen;
    for (const BookChoice& book : books)
        if (!bookName || book.name == *bookName || lastSegment(pathOf(book.url)) == *bookName)
            chosen.push_back(book);
    if (chosen.size() == 1) return chosen.front();
    std::string list;
    for (const BookChoice& book : books)
        list += "\n  " + book.name + "  (" + pathOf(book.url) + ")";
    if (books.empty())
        throw DavError(DavFailure::NoBook, "There is no address book at " + start + ".");
    if (chosen.empty())
        throw DavError(DavFailure::NoBook, "There is no address book named '" + *bookName +
                                               "' at " + start + "; there are:" + list);
    throw DavError(DavFailure::NoBook, "There are several address books at " + start +
                                           "; choose one with --book NAME:" + list);
}

std::optional<Listing> syncCollection(DavClient& client, const std::string& book,
                                      const std::string& token) {
    std::string escaped;
    for (const char c : token) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    const std::string body = R"(<?xml version="1.0" encoding="utf-8"?>)"
                             R"(<d:sync-collection xmlns:d="DAV:"><d:sync-token>)" +
                             escaped +
                             R"(</d:sync-token><d:sync-level>1</d:sync-level>)"
                             R"(<d:prop><d:getetag/></d:prop></d:sync-collection>)";
    const HttpAnswer answer = client.send(
        "REPORT", book, {"Depth: 1", "Content-Type: application/xml; charset=utf-8"}, body);
    // A server without the report, or one that no longer knows the token (403 or 409 with
    // valid-sync-token), is asked for a full listing instead.
    if (answer.status != 207) return std::nullopt;
    Multistatus status;
    try {
        status = parseMultistatus(answer.body);
    } catch (const MultistatusError&) {
        return std::nullopt;
    }
    if (!status.syncToken) return std::nullopt;
    Listing listing;
    listing.delta = !token.empty();
    listing.token = status.syncToken;
    const std::string bookPath = pathOf(book);
    for (const DavResponse& response : status.responses) {
        const std::string path = pathOf(resolve(book, response.href));
        if (samePath(path, bookPath)) continue;
        if (response.status == 404) {
            listing.removed.push_back(path);
        } else if (response.etag && !response.collection) {
            listing.cards.push_back({path, *response.etag});
        } else {
            // A member without its ETag cannot be compared; the full listing can.
            return std::nullopt;
        }
    }
    return listing;
}

Listing fullListing(DavClient& client, const std::string& book) {
    const Multistatus status = propfind(client, book, "1", kPropfindEtags);
    Listing listing;
    const std::string bookPath = pathOf(book);
    for (const DavResponse& response : status.responses) {
        const std::string path = pathOf(resolve(book, response.href));
        if (samePath(path, bookPath)) {
            listing.token = response.syncToken;
            continue;
        }
        if (response.collection || !response.etag) continue;
        listing.cards.push_back({path, *response.etag});
    }
    return listing;
}

std::optional<Card> getCard(DavClient& client, const std::string& url) {
    const HttpAnswer answer = client.send("GET", url, {"Accept: text/vcard"});
    if (answer.status == 404 || answer.status == 410) return std::nullopt;
    if (answer.status != 200)
        throw DavError(DavFailure::Server, "The server answered " + std::to_string(answer.status) +
                                               " when asked for the card " + pathOf(url) + ".");
    return Card{answer.body, answer.etag.value_or("")};
}

WriteResult putCard(DavClient& client, const std::string& url, const std::string& text,
                    const std::optional<std::string>& ifMatch, std::optional<std::string>& etag) {
    std::vector<std::string> headers = {"Content-Type: text/vcard; charset=utf-8"};
    headers.push_back(ifMatch ? "If-Match: " + *ifMatch : std::string("If-None-Match: *"));
    const HttpAnswer answer = client.send("PUT", url, headers, text);
    if (answer.status == 412) return WriteResult::Changed;
    if (answer.status / 100 != 2)
        throw DavError(DavFailure::Server,
                       "The server answered " + std::to_string(answer.status) + " when the card " +
                           pathOf(url) + " was written" +
                           (answer.body.empty() || answer.body.size() > 200 ? std::string()
                                                                            : ": " + answer.body) +
                           ".");
    etag = answer.etag;
    return WriteResult::Done;
}

WriteResult deleteCard(DavClient& client, const std::string& url, const std::string& ifMatch) {
    const HttpAnswer answer = client.send("DELETE", url, {"If-Match: " + ifMatch});
    if (answer.status == 412) return WriteResult::Changed;
    if (answer.status == 404 || answer.status == 410 || answer.status / 100 == 2)
        return WriteResult::Done;
    throw DavError(DavFailure::Server, "The server answered " + std::to_string(answer.status) +
                                           " when the card " + pathOf(url) + " was deleted.");
}

}  // namespace varnolet::sync
