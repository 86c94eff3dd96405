// SPDX-License-Identifier: MIT
#pragma once
// A CardDAV client over libcurl: requests with the user's credentials, finding the address
// book from a server or user URL (RFC 6764, RFC 6352), listing its cards with their ETags
// (RFC 6578's sync-collection, or a plain listing), and reading, writing and deleting one
// card under If-Match and If-None-Match.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnolet::sync {

// Why the server could not be used; each is worded for the user where it is thrown.
enum class DavFailure {
    Refused,      // 401: user name or password refused
    NoBook,       // nothing like an address book at that URL
    Unreachable,  // no connection, name not found, time out
    Untrusted,    // the TLS certificate is not trusted
    Server,       // any other failure of the server or the connection
};

class DavError : public std::runtime_error {
  public:
    DavError(DavFailure failure, const std::string& message)
        : std::runtime_error(message), failure_(failure) {}
    [[nodiscard]] DavFailure failure() const { return failure_; }

  private:
    DavFailure failure_;
};

struct Credentials {
    std::optional<std::string> user;
    std::optional<std::string> password;  // never shown; nullopt lets ~/.netrc give it
};

struct HttpAnswer {
    long status = 0;
    std::string body;
    std::optional<std::string> etag;
    std::string url;  // where the request ended, after redirects
};

// One connection's worth of requests to one server; the credentials are kept only here.
class DavClient {
  public:
    // `caFile` adds the certificates a server may be signed by; empty keeps the system's.
    DavClient(Credentials credentials, std::string caFile);
    ~DavClient();
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;

    // Sends one request; a 401 and any failure to talk to the server throw DavError.
    HttpAnswer send(const std::string& method, const std::string& url,
                    const std::vector<std::string>& headers, const std::string& body = {});

  private:
    void* curl_;
    std::optional<long> auth_;  // the scheme the server asked for, once known
    Credentials credentials_;
    std::string caFile_;
};

// `url` without a user name, for messages; throws DavError for a URL that is not http(s).
std::string shownUrl(const std::string& url);
// The user name a URL carries (https://ann@host/...), and whether it carries a password.
std::optional<std::string> userOfUrl(const std::string& url, bool& hasPassword);
// `href` (a path or a URL) as a URL seen from `base`.
std::string resolve(const std::string& base, const std::string& href);
// The path of a URL, as the server spells it.
std::string pathOf(const std::string& url);

struct BookChoice {
    std::string url;   // the address book's URL, ending in "/"
    std::string name;  // its display name, or its last path segment
};

// Finds the address book that `url` names, or the one under the server or user that it
// names; `bookName` chooses among several. Throws DavError (NoBook lists what there is).
BookChoice findAddressBook(DavClient& client, const std::string& url,
                           const std::optional<std::string>& bookName);

struct CardRef {
    std::string href;  // the card's path
    std::string etag;
};

struct Listing {
    std::vector<CardRef> cards;        // every card, or with `delta` those changed
    std::vector<std::string> removed;  // with `delta`: the paths of cards removed
    std::optional<std::string> token;  // for the next sync-collection
    bool delta = false;
};

// What changed since `token` (every card for an empty one); nullopt when the server has no
// sync-collection or no longer knows the token.
std::optional<Listing> syncCollection(DavClient& client, const std::string& book,
                                      const std::string& token);
// Every card of the book with its ETag.
Listing fullListing(DavClient& client, const std::string& book);

struct Card {
    std::string text;
    std::string etag;
};
// The card at `url`, nullopt when it is gone.
std::optional<Card> getCard(DavClient& client, const std::string& url);

enum class WriteResult { Done, Changed };  // Changed: If-Match or If-None-Match failed
// Writes the card: over the version `ifMatch` names, or as a new card when it is nullopt.
// Returns the new ETag, when the server gives one, in `etag`.
WriteResult putCard(DavClient& client, const std::string& url, const std::string& text,
                    const std::optional<std::string>& ifMatch, std::optional<std::string>& etag);
WriteResult deleteCard(DavClient& client, const std::string& url, const std::string& ifMatch);

}  // namespace varnolet::sync
