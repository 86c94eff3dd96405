// SPDX-License-Identifier: MIT
#include "sync/sync.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "contact/contact_table.h"
#include "platform/files.h"
#include "platform/single_quoted.h"
#include "store/database.h"
#include "sync/carddav.h"
#include "sync/cards.h"
#include "sync/file_list.h"
#ifdef VARNOLET_HAS_POSTGRESQL
#include "sync/server_sync_list.h"
#endif

namespace varnolet::sync {
namespace {

using tools::ToolError;

constexpr std::size_t kName = 0;

// A card of the book as this sync sees it.
struct ServerCard {
    std::string href;
    std::string etag;
    bool fetched = false;           // read from the server in this sync
    std::optional<ContactRow> row;  // as read, or the synced values of an unchanged card
    std::string uid;
    std::string text;  // when fetched
    std::string problem;
    bool claimed = false;
};

ServerCard listed(const std::string& href, const std::string& etag) {
    ServerCard card;
    card.href = href;
    card.etag = etag;
    return card;
}

enum class StepKind {
    UploadNew,     // a new card for a contact
    UploadEdit,    // the server's card edited to the merged values (and the contact too)
    Download,      // a new contact for a card
    DownloadEdit,  // the contact changed to the merged values
    DeleteHere,
    DeleteThere,
    Record,  // only the state: the two sides agree
    Forget,  // only the state: both sides deleted the contact
};

struct Step {
    StepKind kind = StepKind::Record;
    std::optional<SyncEntry> entry;     // the state it starts from
    std::optional<LocalContact> local;  // the contact as read
    ServerCard* card = nullptr;
    ContactRow merged;  // what both sides are to hold
    std::string uid;
    std::string href;
};

struct Conflict {
    ContactRow local;
    ContactRow server;
    std::vector<std::size_t> columns;
};

struct Plan {
    std::vector<Step> steps;
    std::vector<Conflict> conflicts;
    std::vector<std::string> unreadable;
};

std::string described(const ContactRow& row) {
    const auto& name = row[kName];
    if (!name || name->empty()) return "a contact without a name";
    std::string shown = name->size() > 60 ? name->substr(0, 60) + "..." : *name;
    return "'" + shown + "'";
}

std::string shownValue(const std::optional<std::string>& value) {
    if (!value) return "empty (NULL)";
    if (value->size() > 60) return "\"" + value->substr(0, 60) + "...\"";
    return "\"" + *value + "\"";
}

// The three-way merge of one contact, column by column; the columns both sides changed
// differently go into `conflicts` unless `prefer` settles them. Without a base (a pair
// found by UID), every column that differs is such a column.
ContactRow merged(const std::optional<ContactRow>& base, const ContactRow& local,
                  const ContactRow& server, Prefer prefer, std::vector<std::size_t>& conflicts) {
    ContactRow result;
    for (std::size_t c = 0; c < result.size(); ++c) {
        const bool localChanged = !(base && sameValue(c, local[c], (*base)[c]));
        const bool serverChanged = !(base && sameValue(c, server[c], (*base)[c]));
        const bool takeLocal = sameValue(c, local[c], server[c]) || !serverChanged ||
                               (localChanged && prefer == Prefer::Local);
        const bool takeServer = !takeLocal && (!localChanged || prefer == Prefer::Server);
        if (takeLocal)
            result[c] = local[c];
        else if (takeServer)
            result[c] = server[c];
        else
            conflicts.push_back(c);
    }
    return result;
}

// Whether the contact now under a synced contact's key is another one: the list gives a
// new contact the number of the last one when that was deleted. It is another one when its
// name changed and no other value stayed.
bool isAnotherContact(const ContactRow& synced, const ContactRow& now) {
    if (synced[kName] == now[kName]) return false;
    for (std::size_t c = 1; c < now.size(); ++c)
        if (now[c] && !now[c]->empty() && now[c] == synced[c]) return false;
    return true;
}

// The steps that bring a paired contact and card to the merged values.
void planPair(Plan& plan, const std::optional<SyncEntry>& entry, const LocalContact& local,
              ServerCard& card, Prefer prefer) {
    std::vector<std::size_t> columns;
    const std::optional<ContactRow> base =
        entry ? std::optional<ContactRow>(entry->synced) : std::nullopt;
    const ContactRow result = merged(base, local.row, *card.row, prefer, columns);
    if (!columns.empty()) {
        plan.conflicts.push_back({local.row, *card.row, columns});
        return;
    }
    Step step;
    step.entry = entry;
    step.local = local;
    step.card = &card;
    step.merged = result;
    step.uid = card.uid.empty() && entry ? entry->uid : card.uid;
    step.href = card.href;
    if (!sameContact(result, *card.row)) {
        step.kind = StepKind::UploadEdit;
    } else if (result != local.row) {
        step.kind = StepKind::DownloadEdit;
    } else {
        const bool same = entry && entry->etag == card.etag && entry->href == card.href &&
                          entry->synced == result;
        if (same) return;
        step.kind = StepKind::Record;
    }
    plan.steps.push_back(std::move(step));
}

Plan makePlan(const std::vector<LocalContact>& locals, const std::vector<SyncEntry>& entries,
              std::map<std::string, ServerCard>& cards, const std::string& bookPath,
              Prefer prefer) {
    Plan plan;
    std::map<std::int64_t, const LocalContact*> byKey;
    for (const LocalContact& local : locals) byKey[local.key] = &local;
    std::set<std::int64_t> claimed;
    std::set<std::string> reported;
    auto unreadable = [&](const ServerCard& card) {
        if (reported.insert(card.href).second)
            plan.unreadable.push_back("the card " + card.href + " cannot be read (" + card.problem +
                                      "); it is skipped");
    };

    for (const SyncEntry& entry : entries) {
        const LocalContact* local = nullptr;
        if (const auto found = byKey.find(entry.contact);
            found != byKey.end() && !claimed.contains(entry.contact) &&
            !isAnotherContact(entry.synced, found->second->row)) {
            local = found->second;
            claimed.insert(entry.contact);
        }
        ServerCard* card = nullptr;
        if (const auto found = cards.find(entry.href);
            found != cards.end() && !found->second.claimed)
            card = &found->second;
        if (!card && !entry.uid.empty())
            for (auto& [href, candidate] : cards)
                if (!candidate.claimed && candidate.row && candidate.uid == entry.uid) {
                    card = &candidate;
                    break;
                }
        if (card) card->claimed = true;
        if (card && !card->row) {
            unreadable(*card);
            continue;
        }
        Step step;
        step.entry = entry;
        step.card = card;
        step.uid = entry.uid;
        step.href = card ? card->href : entry.href;
        if (local) step.local = *local;
        if (!local && !card) {
            step.kind = StepKind::Forget;
        } else if (!local) {
            // Deleted here: the card goes too, unless it was edited on the server.
            step.kind =
                sameContact(*card->row, entry.synced) ? StepKind::DeleteThere : StepKind::Download;
            step.merged = *card->row;
        } else if (!card) {
            // Not on the server: a card never written (the sync was cut off), or one deleted
            // there; a contact edited here since comes back as a new card.
            const bool pending = !entry.etag;
            step.kind =
                pending || local->row != entry.synced ? StepKind::UploadNew : StepKind::DeleteHere;
            step.merged = local->row;
        } else {
            planPair(plan, entry, *local, *card, prefer);
            continue;
        }
        plan.steps.push_back(std::move(step));
    }

    // Contacts and cards the state does not know: paired by UID, then by equal values.
    std::vector<const LocalContact*> newLocals;
    for (const LocalContact& local : locals)
        if (!claimed.contains(local.key)) newLocals.push_back(&local);
    std::vector<ServerCard*> newCards;
    for (auto& [href, card] : cards) {
        if (card.claimed) continue;
        if (!card.row) {
            unreadable(card);
            continue;
        }
        newCards.push_back(&card);
    }
    auto pairWith = [&](const auto& matches) {
        for (auto& local : newLocals) {
            if (!local) continue;
            for (auto& card : newCards) {
                if (!card || !matches(*local, *card)) continue;
                card->claimed = true;
                planPair(plan, std::nullopt, *local, *card, prefer);
                local = nullptr;
                card = nullptr;
                break;
            }
        }
    };
    std::map<std::int64_t, std::string> exportUids;
    for (const LocalContact* local : newLocals) exportUids[local->key] = exportUid(local->row);
    pairWith([&](const LocalContact& local, const ServerCard& card) {
        return !card.uid.empty() && exportUids[local.key] == card.uid;
    });
    pairWith(
        [](const LocalContact& local, const ServerCard& card) { return local.row == *card.row; });
    for (const LocalContact* local : newLocals) {
        if (!local) continue;
        Step step;
        step.kind = StepKind::UploadNew;
        step.local = *local;
        step.merged = local->row;
        const std::string uid = randomUid();
        step.uid = "urn:uuid:" + uid;
        step.href = bookPath + uid + ".vcf";
        plan.steps.push_back(std::move(step));
    }
    for (ServerCard* card : newCards) {
        if (!card) continue;
        Step step;
        step.kind = StepKind::Download;
        step.card = card;
        step.merged = *card->row;
        step.uid = card->uid;
        step.href = card->href;
        plan.steps.push_back(std::move(step));
    }
    return plan;
}

std::string readPasswordFile(const std::string& name) {
    std::ifstream in(platform::pathFromString(name), std::ios::binary);
    if (!in) throw ToolError("Cannot read the password file " + singleQuoted(name) + ".");
    std::string password;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

struct Counts {
    long long uploaded = 0;
    long long downloaded = 0;
    long long deletedHere = 0;
    long long deletedThere = 0;
};

std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Carries out the plan; returns whether every step went through.
class Runner {
  public:
    Runner(DavClient& client, SyncList& list, std::string book, std::ostream& err)
        : client_(client), list_(list), book_(std::move(book)), err_(err) {}

    bool run(Plan& plan) {
        // The new cards' UIDs and paths go into the list before any card is written, so that a
        // sync cut off after the write finds its card again instead of writing another.
        ListChange before;
        for (const Step& step : plan.steps)
            if (step.kind == StepKind::UploadNew)
                before.entries.push_back(
                    {step.local->key, step.uid, step.href, std::nullopt, step.merged});
        if (!before.entries.empty()) list_.apply(before);

        forEachStep(plan, [&](Step& step) {
            switch (step.kind) {
                case StepKind::UploadNew:
                    uploadNew(step);
                    break;
                case StepKind::UploadEdit:
                    uploadEdit(step);
                    break;
                case StepKind::DeleteThere:
                    deleteThere(step);
                    break;
                default:
                    break;
            }
        });
        ListChange quiet;
        forEachStep(plan, [&](Step& step) {
            switch (step.kind) {
                case StepKind::Download:
                    download(step);
                    break;
                case StepKind::DownloadEdit:
                    downloadEdit(step);
                    break;
                case StepKind::DeleteHere:
                    deleteHere(step);
                    break;
                case StepKind::Record:
                    if (step.entry && step.entry->href != step.href)
                        quiet.forgotten.push_back(step.entry->href);
                    quiet.entries.push_back(entryFor(step, step.card->etag));
                    break;
                case StepKind::Forget:
                    quiet.forgotten.push_back(step.entry->href);
                    break;
                default:
                    break;
            }
        });
        if (!quiet.entries.empty() || !quiet.forgotten.empty()) list_.apply(quiet);
        return complete_;
    }

    [[nodiscard]] const Counts& counts() const { return counts_; }

  private:
    // Runs `act` on every step; a step that fails is left with a warning and the rest go on.
    template <typename Act>
    void forEachStep(Plan& plan, const Act& act) {
        for (Step& step : plan.steps) {
            try {
                act(step);
            } catch (const ChangedMeanwhile& error) {
                skip(step, error.what());
            } catch (const ToolError& error) {
                skip(step, error.what());
            }
        }
    }

    SyncEntry entryFor(const Step& step, const std::optional<std::string>& etag) const {
        const std::int64_t key = step.local ? step.local->key : 0;
        return {key, step.uid, step.href, etag, step.merged};
    }

    void skip(const Step& step, const std::string& why) {
        complete_ = false;
        const ContactRow& row = step.local ? step.local->row : step.merged;
        err_ << "varnolet-db sync: warning: " << described(row) << " was left as it is: " << why
             << (why.ends_with('.') ? "" : ".") << " The next sync tries again.\n";
    }

    // The ETag of a card just written, from the server's answer or else from the card.
    std::string etagAfterWrite(const std::string& url, const std::optional<std::string>& etag) {
        if (etag && !etag->empty()) return *etag;
        const std::optional<Card> card = getCard(client_, url);
        if (!card || card->etag.empty())
            throw ToolError("the server did not say which version of the card it keeps");
        return card->etag;
    }

    void uploadNew(const Step& step) {
        const std::string text = newCard(step.merged, step.uid);
        const std::string url = resolve(book_, step.href);
        std::optional<std::string> etag;
        if (putCard(client_, url, text, std::nullopt, etag) == WriteResult::Changed)
            throw ToolError("a card appeared at " + step.href + " meanwhile");
        ListChange change;
        if (step.entry && step.entry->href != step.href)
            change.forgotten.push_back(step.entry->href);
        change.entries.push_back(entryFor(step, etagAfterWrite(url, etag)));
        list_.apply(change);
        ++counts_.uploaded;
    }

    void uploadEdit(const Step& step) {
        const std::string url = resolve(book_, step.card->href);
        std::string text = step.card->text;
        if (!step.card->fetched) {
            const std::optional<Card> card = getCard(client_, url);
            if (!card || card->etag != step.card->etag)
                throw ToolError("its card was changed on the server during the sync");
            text = card->text;
        }
        const std::optional<std::string> edited = editedCard(text, step.merged);
        if (!edited)
            throw ToolError("its change cannot be made in the server's card (" + step.card->href +
                            ") without changing what else the card holds");
        std::optional<std::string> etag;
        if (putCard(client_, url, *edited, step.card->etag, etag) == WriteResult::Changed)
            throw ToolError("its card was changed on the server during the sync");
        ListChange change;
        if (step.local->row != step.merged)
            change.updates.push_back({step.local->key, step.local->row, step.merged});
        if (step.entry && step.entry->href != step.href)
            change.forgotten.push_back(step.entry->href);
        change.entries.push_back(entryFor(step, etagAfterWrite(url, etag)));
        list_.apply(change);
        ++counts_.uploaded;
        if (step.local->row != step.merged) ++counts_.downloaded;
    }

    void deleteThere(const Step& step) {
        const std::string url = resolve(book_, step.card->href);
        if (deleteCard(client_, url, step.card->etag) == WriteResult::Changed)
            throw ToolError("its card was changed on the server during the sync");
        ListChange change;
        change.forgotten.push_back(step.entry->href);
        if (step.card->href != step.entry->href) change.forgotten.push_back(step.card->href);
        list_.apply(change);
        ++counts_.deletedThere;
    }

    void download(const Step& step) {
        ListChange change;
        if (step.entry && step.entry->href != step.href)
            change.forgotten.push_back(step.entry->href);
        change.inserts.push_back({step.merged, entryFor(step, step.card->etag)});
        list_.apply(change);
        ++counts_.downloaded;
    }

    void downloadEdit(const Step& step) {
        ListChange change;
        change.updates.push_back({step.local->key, step.local->row, step.merged});
        if (step.entry && step.entry->href != step.href)
            change.forgotten.push_back(step.entry->href);
        change.entries.push_back(entryFor(step, step.card->etag));
        list_.apply(change);
        ++counts_.downloaded;
    }

    void deleteHere(const Step& step) {
        ListChange change;
        change.removes.push_back({step.local->key, step.local->row});
        change.forgotten.push_back(step.entry->href);
        list_.apply(change);
        ++counts_.deletedHere;
    }

    DavClient& client_;
    SyncList& list_;
    std::string book_;
    std::ostream& err_;
    Counts counts_;
    bool complete_ = true;
};

void describePlan(const Plan& plan, std::ostream& out) {
    for (const Step& step : plan.steps) {
        const ContactRow& row = step.local ? step.local->row : step.merged;
        switch (step.kind) {
            case StepKind::UploadNew:
                out << "Would upload " << described(row) << " as a new card.\n";
                break;
            case StepKind::UploadEdit:
                out << "Would change the card of " << described(row) << " on the server"
                    << (step.local->row != step.merged ? ", and the contact here" : "") << ".\n";
                break;
            case StepKind::Download:
                out << "Would add " << described(step.merged) << " from the server.\n";
                break;
            case StepKind::DownloadEdit:
                out << "Would change " << described(row) << " as on the server.\n";
                break;
            case StepKind::DeleteHere:
                out << "Would delete " << described(row) << " here (deleted on the server).\n";
                break;
            case StepKind::DeleteThere:
                out << "Would delete the card of " << described(step.entry->synced)
                    << " on the server (deleted here).\n";
                break;
            case StepKind::Record:
            case StepKind::Forget:
                break;
        }
    }
}

}  // namespace

namespace {

std::unique_ptr<SyncList> openList(const std::string& name) {
    if (!Database::isServerName(name))
        return std::make_unique<FileList>(platform::pathFromString(name));
#ifdef VARNOLET_HAS_POSTGRESQL
    return std::make_unique<ServerSyncList>(name);
#else
    throw ToolError("This build of varnolet-db cannot reach contact lists on a server.");
#endif
}

}  // namespace

int runSync(const SyncOptions& options, std::ostream& out, std::ostream& err) {
    bool urlHasPassword = false;
    std::optional<std::string> urlUser;
    std::string shown;
    try {
        shown = shownUrl(options.url);
        urlUser = userOfUrl(options.url, urlHasPassword);
    } catch (const DavError& error) {
        throw SyncUsageError(error.what());
    }
    if (urlHasPassword)
        throw SyncUsageError(
            "the URL must not carry a password; give it in --password-file, "
            "VARNOLET_SYNC_PASSWORD or ~/.netrc.");

    Credentials credentials;
    credentials.user = options.user ? options.user : urlUser;
    if (options.passwordFile)
        credentials.password = readPasswordFile(*options.passwordFile);
    else if (const char* password = std::getenv("VARNOLET_SYNC_PASSWORD"))
        credentials.password = std::string(password);

    const std::unique_ptr<SyncList> opened = openList(options.list);
    SyncList& list = *opened;
    DavClient client(credentials, options.caFile.value_or(""));
    const BookChoice book = findAddressBook(client, shown, options.book);
    const std::string bookPath = pathOf(book.url);

    const std::vector<LocalContact> locals = list.contacts();
    const std::vector<SyncEntry> entries = list.entries();
    const std::optional<std::string> lastBook = list.book();
    const std::optional<std::string> lastToken = list.token();

    // Only what changed since the last sync, when the list knows every card it wrote.
    const bool allConfirmed = std::all_of(entries.begin(), entries.end(),
                                          [](const SyncEntry& entry) { return entry.etag; });
    std::optional<Listing> listing;
    if (lastToken && !lastToken->empty() && lastBook == book.url && allConfirmed)
        listing = syncCollection(client, book.url, *lastToken);
    if (!listing) listing = syncCollection(client, book.url, "");
    if (!listing) listing = fullListing(client, book.url);

    std::map<std::string, ServerCard> cards;
    std::map<std::string, const SyncEntry*> entryAt;
    for (const SyncEntry& entry : entries) entryAt[entry.href] = &entry;
    if (listing->delta) {
        for (const SyncEntry& entry : entries) cards[entry.href] = listed(entry.href, *entry.etag);
        for (const std::string& href : listing->removed) cards.erase(href);
    }
    for (const CardRef& ref : listing->cards) cards[ref.href] = listed(ref.href, ref.etag);
    for (auto it = cards.begin(); it != cards.end();) {
        ServerCard& card = it->second;
        const auto known = entryAt.find(card.href);
        if (known != entryAt.end() && known->second->etag == card.etag) {
            card.row = known->second->synced;
            card.uid = known->second->uid;
            ++it;
            continue;
        }
        const std::optional<Card> fetched = getCard(client, resolve(book.url, card.href));
        if (!fetched) {
            it = cards.erase(it);  // deleted since the listing
            continue;
        }
        card.fetched = true;
        card.text = fetched->text;
        if (!fetched->etag.empty()) card.etag = fetched->etag;
        CardReading reading = readCard(card.text);
        // A group of contacts, or a card without values, is no contact: left alone.
        if (reading.notContact) {
            it = cards.erase(it);
            continue;
        }
        card.row = std::move(reading.row);
        card.uid = std::move(reading.uid);
        card.problem = std::move(reading.problem);
        ++it;
    }

    Plan plan = makePlan(locals, entries, cards, bookPath, options.prefer);
    long long deletesHere = 0;
    long long deletesThere = 0;
    for (const Step& step : plan.steps) {
        deletesHere += step.kind == StepKind::DeleteHere ? 1 : 0;
        deletesThere += step.kind == StepKind::DeleteThere ? 1 : 0;
    }
    const auto cardCount = static_cast<long long>(cards.size());
    const auto contactCount = static_cast<long long>(locals.size());
    const bool emptiesHere = deletesHere > 0 && deletesHere == contactCount;
    const bool emptiesThere = deletesThere > 0 && deletesThere == cardCount;
    if ((emptiesHere || emptiesThere) && !options.forceDelete) {
        err << "varnolet-db sync: this sync would delete every contact "
            << (emptiesHere ? "of the list " + singleQuoted(list.name()) + " (" +
                                  plural(contactCount, "contact", "contacts") +
                                  "), as they are gone from the address book '" + book.name + "'"
                            : "of the address book '" + book.name + "' (" +
                                  plural(cardCount, "card", "cards") + "), as they are gone from " +
                                  singleQuoted(list.name()))
            << ". Nothing was changed. If the " << (emptiesHere ? "address book" : "list")
            << " was emptied on purpose, or is another one, run the sync again with "
               "--force-delete.\n";
        return 1;
    }

    for (const std::string& problem : plan.unreadable)
        err << "varnolet-db sync: warning: " << problem << ".\n";
    for (const Conflict& conflict : plan.conflicts) {
        out << "Conflict: " << described(conflict.local) << " was changed here and on the server:";
        for (const std::size_t c : conflict.columns)
            out << "\n  " << kColumnNames[c] << ": here " << shownValue(conflict.local[c])
                << ", on the server " << shownValue(conflict.server[c]);
        out << "\n  The contact is left unchanged on both sides.\n";
    }

    Counts counts;
    bool complete = plan.unreadable.empty() && plan.conflicts.empty();
    if (options.dryRun) {
        describePlan(plan, out);
        for (const Step& step : plan.steps) {
            counts.uploaded +=
                step.kind == StepKind::UploadNew || step.kind == StepKind::UploadEdit;
            counts.downloaded +=
                step.kind == StepKind::Download || step.kind == StepKind::DownloadEdit ||
                (step.kind == StepKind::UploadEdit && step.local->row != step.merged);
        }
        counts.deletedHere = deletesHere;
        counts.deletedThere = deletesThere;
    } else {
        Runner runner(client, list, book.url, err);
        complete = runner.run(plan) && complete;
        counts = runner.counts();
        // The token counts only when this sync left nothing behind; otherwise the next one
        // looks at every card again.
        ListChange last;
        last.book = book.url;
        if (complete) last.token = listing->token;
        list.apply(last);
    }
    out << (options.dryRun ? "Dry run, nothing changed: would sync " : "Synced ")
        << singleQuoted(list.name()) << " with the address book '" << book.name
        << "': " << counts.uploaded << " uploaded, " << counts.downloaded << " downloaded, "
        << counts.deletedHere << " deleted here, " << counts.deletedThere << " deleted there, "
        << plural(static_cast<long long>(plan.conflicts.size()), "conflict", "conflicts") << ".\n";
    if (!plan.conflicts.empty())
        err << "varnolet-db sync: settle the conflicts with --prefer local (keep the values "
               "here) or --prefer server (keep the server's), or edit one side to agree.\n";
    return complete ? 0 : 1;
}

}  // namespace varnolet::sync
