// SPDX-License-Identifier: MIT
// kill -9 of a process saving through the store: after each kill the file passes
// integrity_check and holds every acknowledged save, and no save is applied by half.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/reliability/campaigns.h"
#include "tests/reliability/runner.h"

namespace varnolet::campaign {
namespace {

// A typed value travels on the pipe as "token:padding": the value is the token followed by
// that many dots, so that some saves span several pages of the file.
std::string valueOf(const std::string& encoded) {
    const auto colon = encoded.rfind(':');
    return encoded.substr(0, colon) + std::string(std::stoul(encoded.substr(colon + 1)), '.');
}

// A save announced on the pipe.
struct Save {
    char kind = 0;  // A add, E edit, D delete
    std::int64_t key = 0;
    std::map<int, std::string> values;
};

Save parseIntent(const std::string& line) {
    std::istringstream in(line);
    std::string marker;
    Save save;
    in >> marker >> save.kind;
    if (save.kind != 'A') in >> save.key;
    std::string item;
    while (in >> item) {
        const auto equals = item.find('=');
        save.values[std::stoi(item.substr(0, equals))] = valueOf(item.substr(equals + 1));
    }
    return save;
}

void applySave(Rows& rows, const Save& save) {
    if (save.kind == 'D') {
        rows.erase(save.key);
        return;
    }
    ContactRow& row = rows[save.key];
    for (const auto& [column, value] : save.values) row[static_cast<std::size_t>(column)] = value;
}

// Whether `file` is `model` with the unacknowledged `pending` save applied whole: for an
// insertion, exactly one new row that holds just the typed values.
bool isModelWith(const Rows& file, const Rows& model, const Save& pending) {
    if (pending.kind != 'A') {
        Rows expected = model;
        applySave(expected, pending);
        return file == expected;
    }
    if (file.size() != model.size() + 1) return false;
    for (const auto& [key, row] : file) {
        if (model.count(key) != 0) {
            if (model.at(key) != row) return false;
            continue;
        }
        ContactRow expected;
        for (const auto& [column, value] : pending.values)
            expected[static_cast<std::size_t>(column)] = value;
        if (row != expected) return false;
    }
    return true;
}

struct KillFigures {
    long rounds = 0;
    long acknowledged = 0;
    long kills = 0;
    long killedMidSave = 0;
    long unacknowledgedApplied = 0;
    long lostAcknowledged = 0;
    long halfApplied = 0;
    long integrityFailures = 0;
    long childFailures = 0;
};

KillFigures killCampaign(long rounds, std::mt19937& random) {
    KillFigures figures;
    TempProgramDir dir;
    std::vector<ContactRow> start;
    start.reserve(12);
    for (int i = 0; i < 12; ++i) start.push_back(testing::contactNamed("k" + std::to_string(i)));
    dir.createContacts(start);
    Rows model = checkFile(dir.database()).rows;

    for (long round = 0; round < rounds; ++round) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        const unsigned seed = static_cast<unsigned>(random());
        const pid_t child = spawnSelf({"--child-saver", dir.database().string(),
                                       std::to_string(seed), std::to_string(fds[1])},
                                      {fds[0]});
        close(fds[1]);
        // Kill at a random moment: during start-up now and then, mostly amid the saves.
        const auto delay =
            std::chrono::microseconds(random() % 10 == 0 ? random() % 5000 : random() % 120000);
        const auto deadline = Clock::now() + delay;
        std::string buffer;
        auto readSome = [&](int timeoutMs) {
            pollfd poller{fds[0], POLLIN, 0};
            if (poll(&poller, 1, timeoutMs) <= 0) return true;
            char chunk[65536];
            const ssize_t got = read(fds[0], chunk, sizeof chunk);
            if (got <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(got));
            return true;
        };
        bool open = true;
        while (open && Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            open = readSome(static_cast<int>(std::max<long>(0, left.count())));
        }
        kill(child, SIGKILL);
        const int status = waitFor(child);
        while (open) open = readSome(1000);
        close(fds[0]);
        ++figures.rounds;
        if (status == 1000 + SIGKILL)
            ++figures.kills;
        else
            ++figures.childFailures;  // the saver ended by itself: a store error

        std::optional<Save> pending;
        std::istringstream lines(buffer);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("I ", 0) == 0) {
                pending = parseIntent(line);
            } else if (line.rfind("K ", 0) == 0 && pending) {
                if (pending->kind == 'A') pending->key = std::stoll(line.substr(4));
                applySave(model, *pending);
                pending.reset();
                ++figures.acknowledged;
            }
        }
        if (pending) ++figures.killedMidSave;

        const FileCheck file = checkFile(dir.database());
        if (file.integrity != "ok") {
            ++figures.integrityFailures;
            std::cout << "round " << round << ": integrity_check: " << file.integrity << "\n";
        }
        if (file.rows == model) continue;
        if (pending && isModelWith(file.rows, model, *pending)) {
            ++figures.unacknowledgedApplied;
            model = file.rows;
            continue;
        }
        // Count the acknowledged rows that the file does not hold as acknowledged; a
        // difference only in the row of the pending save is half of that save.
        long lost = 0;
        for (const auto& [key, row] : model) {
            if (pending && pending->kind != 'A' && key == pending->key) continue;
            const auto found = file.rows.find(key);
            if (found == file.rows.end() || found->second != row) ++lost;
        }
        figures.lostAcknowledged += lost;
        if (lost == 0) ++figures.halfApplied;
        std::cout << "round " << round << ": the file does not hold the acknowledged saves ("
                  << lost << " rows lost)\n";
        model = file.rows;
    }
    return figures;
}

}  // namespace

// The child: saves until it is killed, announcing each save before it starts ("I ...") and
// acknowledging it once Update or Delete has returned ("K ...").
int runSaver(const std::string& file, unsigned seed, int fd) {
    std::mt19937 random(seed);
    FakeBoxes boxes;
    DataControl control;
    openControl(control, boxes, file, std::chrono::milliseconds(3000));
    writeLine(fd, "READY");
    for (long n = 0; n < 1000000 && getppid() != 1; ++n) {
        RecordSet& set = control.Recordset();
        const int count = set.RecordCount();
        const unsigned choice = random() % 100;
        auto typeSome = [&](std::string& line) {
            const unsigned columns = 1 + random() % 3;
            std::set<int> chosen;
            while (chosen.size() < columns) chosen.insert(static_cast<int>(random() % kFieldCount));
            for (int column : chosen) {
                const unsigned padding = random() % 8 == 0 ? 2000 + random() % 20000 : 0;
                const std::string encoded = "s" + std::to_string(seed) + "n" + std::to_string(n) +
                                            "c" + std::to_string(column) + ":" +
                                            std::to_string(padding);
                boxes.type(column, valueOf(encoded));
                line += " " + std::to_string(column) + "=" + encoded;
            }
        };
        if (choice < 25 || count < 5) {
            set.AddNew();
            control.present();
            std::string line = "I A";
            typeSome(line);
            writeLine(fd, line);
            set.Update();
            writeLine(fd, "K A " + std::to_string(set.currentKey()));
        } else if (choice < 40 && count > 5) {
            moveToRow(control, static_cast<int>(random() % static_cast<unsigned>(count)));
            writeLine(fd, "I D " + std::to_string(set.currentKey()));
            set.Delete();
            writeLine(fd, "K D");
        } else {
            moveToRow(control, static_cast<int>(random() % static_cast<unsigned>(count)));
            std::string line = "I E " + std::to_string(set.currentKey());
            typeSome(line);
            writeLine(fd, line);
            set.Update();
            writeLine(fd, "K E");
        }
        control.present();
    }
    return 0;
}

bool runKillCampaign(long rounds, std::mt19937& random) {
    const auto t = Clock::now();
    const KillFigures kills = killCampaign(rounds, random);
    std::printf("\nkill -9 of a process saving through the store (%.1f s)\n", secondsSince(t));
    row("rounds", kills.rounds, "");
    row("acknowledged saves", kills.acknowledged, "");
    row("kills (SIGKILL)", kills.kills, "= rounds");
    row("  of them in the middle of a save", kills.killedMidSave, "");
    row("  unacknowledged save found whole in the file", kills.unacknowledgedApplied, "");
    row("integrity_check failures", kills.integrityFailures, "0");
    row("lost acknowledged saves", kills.lostAcknowledged, "0");
    row("half-applied saves", kills.halfApplied, "0");
    return kills.kills != kills.rounds || kills.childFailures != 0 ||
           kills.integrityFailures != 0 || kills.lostAcknowledged != 0 || kills.halfApplied != 0;
}

}  // namespace varnolet::campaign
