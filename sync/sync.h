// SPDX-License-Identifier: MIT
#pragma once
// The two-way sync of a contact list with a CardDAV address book.
//
// Contacts and cards are paired by the state the list keeps (UID, href, ETag and the values
// both sides held after the last sync), then by UID, then by equal values. Each side's
// changes since the last sync are found by comparing values with that state, so a card the
// sync wrote itself, or one written before a sync was killed, is never taken for a change of
// the other side. Writes are ordered so that a sync killed at any moment loses nothing and
// doubles nothing: a new card's UID and path are kept in the list before the card is written
// (with If-None-Match), a local change and the state that goes with it are one transaction,
// and a server write under If-Match is only recorded after the server took it.
#include <optional>
#include <ostream>
#include <string>

namespace varnolet::sync {

enum class Prefer { Neither, Local, Server };

struct SyncOptions {
    std::string list;
    std::string url;
    std::optional<std::string> user;
    std::optional<std::string> passwordFile;
    std::optional<std::string> book;
    std::optional<std::string> caFile;
    bool dryRun = false;
    bool forceDelete = false;
    Prefer prefer = Prefer::Neither;
};

// Wrong usage found by the sync itself (a URL that is not http(s), a password in it).
class SyncUsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs one sync; returns 0 when both sides agree afterwards, 1 when something was refused or
// left for the user. Throws SyncUsageError, tools::ToolError and DavError, before any change.
int runSync(const SyncOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varnolet::sync
