// SPDX-License-Identifier: MIT
#pragma once
// The list side of a sync: the contacts, and the sync's own state kept in the list beside
// them. A list of another engine implements the same; a file list is file_list.h.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "contact/contact_row.h"

namespace varnolet::sync {

using tools::ContactRow;

// What the sync knows of one contact that is, or is about to be, on the server.
struct SyncEntry {
    std::int64_t contact = 0;  // the contact's key in the list
    std::string uid;
    std::string href;                 // the card's path on the server
    std::optional<std::string> etag;  // nullopt: written before its card, not yet confirmed
    ContactRow synced;                // the values both sides held after the last sync
};

struct LocalContact {
    std::int64_t key = 0;
    ContactRow row;
};

// One change of the list, done in one transaction: all of it or nothing.
struct ListChange {
    struct Insert {
        ContactRow row;
        SyncEntry entry;  // its contact is the new row's key
    };
    struct Update {
        std::int64_t key = 0;
        ContactRow before;  // what the contact held when it was read
        ContactRow after;
    };
    struct Remove {
        std::int64_t key = 0;
        ContactRow before;
    };
    std::vector<Insert> inserts;
    std::vector<Update> updates;
    std::vector<Remove> removes;
    std::vector<std::string> forgotten;  // the hrefs whose entries go, before:
    std::vector<SyncEntry> entries;      // written over the entry of the same href
    std::optional<std::string> book;     // the book's URL, with its token:
    std::optional<std::string> token;
};

// A contact changed in the list since the sync read it: that change is left out.
class ChangedMeanwhile : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SyncList {
  public:
    virtual ~SyncList() = default;
    [[nodiscard]] virtual std::string name() const = 0;
    [[nodiscard]] virtual std::vector<LocalContact> contacts() = 0;
    [[nodiscard]] virtual std::vector<SyncEntry> entries() = 0;
    // The book the list was last synced with and its token.
    [[nodiscard]] virtual std::optional<std::string> book() = 0;
    [[nodiscard]] virtual std::optional<std::string> token() = 0;
    // Throws ChangedMeanwhile, or tools::ToolError when the list refused the change; then
    // nothing of it was done.
    virtual void apply(const ListChange& change) = 0;
};

}  // namespace varnolet::sync
