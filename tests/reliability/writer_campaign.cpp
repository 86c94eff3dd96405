// SPDX-License-Identifier: MIT
// Two processes editing the same rows: every overlapping edit is applied or reported as a
// conflict to the loser, never silently overwritten.
#include <unistd.h>

#include <array>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "store/store_error.h"

#include "tests/reliability/campaigns.h"
#include "tests/reliability/runner.h"

namespace varnolet::campaign {
namespace {

struct WriterFigures {
    long rounds = 0;
    long attempts = 0;
    long saved = 0;
    long overlapping = 0;
    long conflicts = 0;
    long falseConflicts = 0;
    long silentLosses = 0;
    long busy = 0;
    long otherFaults = 0;
};

WriterFigures writerCampaign(long rounds, long operations, std::mt19937& random) {
    WriterFigures figures;
    for (long round = 0; round < rounds; ++round) {
        TempProgramDir dir;
        dir.createContacts(
            {testing::contactNamed("a"), testing::contactNamed("b"), testing::contactNamed("c")});
        const Rows initial = checkFile(dir.database()).rows;
        int go[2];
        if (pipe(go) != 0) throw std::runtime_error("pipe failed");
        std::array<pid_t, 2> children{};
        std::array<std::string, 2> logs;
        std::array<unsigned, 2> seeds{};
        for (std::size_t w = 0; w < 2; ++w) {
            seeds[w] = static_cast<unsigned>(random());
            logs[w] = (dir.path() / ("writer" + std::to_string(w) + ".log")).string();
            children[w] =
                spawnSelf({"--child-writer", dir.database().string(), std::to_string(seeds[w]),
                           std::to_string(operations), logs[w], std::to_string(go[0])},
                          {go[1]});
        }
        close(go[0]);
        const char both[2] = {'g', 'g'};
        if (write(go[1], both, 2) != 2) throw std::runtime_error("pipe failed");
        close(go[1]);
        for (pid_t child : children)
            if (waitFor(child) != 0) ++figures.otherFaults;
        ++figures.rounds;

        // Per cell, the saves that went through, keyed by the value they replaced. Each save
        // checked that the file still held the value shown, so they must form one chain from
        // the first value to the last; two saves over one shown value are a lost update.
        struct Attempt {
            std::string outcome, shown, typed;
            std::size_t writer;
        };
        std::map<std::pair<std::int64_t, int>, std::vector<Attempt>> cells;
        for (std::size_t w = 0; w < 2; ++w) {
            std::ifstream in(logs[w]);
            std::string line;
            while (std::getline(in, line)) {
                std::vector<std::string> fields;
                std::istringstream split(line);
                for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
                if (fields.size() == 4) fields.emplace_back();
                if (fields.size() != 5) {
                    ++figures.otherFaults;
                    continue;
                }
                const Attempt attempt{fields[0], fields[3], fields[4], w};
                cells[{std::stoll(fields[1]), std::stoi(fields[2])}].push_back(attempt);
                ++figures.attempts;
            }
        }
        const Rows final = checkFile(dir.database()).rows;
        for (const auto& [cell, attempts] : cells) {
            std::map<std::string, const Attempt*> byShown;
            std::set<std::string> replacedBy[2];
            long savedHere = 0;
            long forks = 0;
            for (const Attempt& attempt : attempts) {
                if (attempt.outcome != "OK") continue;
                ++savedHere;
                replacedBy[attempt.writer].insert(attempt.shown);
                if (!byShown.emplace(attempt.shown, &attempt).second) {
                    ++forks;
                    ++figures.silentLosses;
                    ++figures.overlapping;
                }
            }
            figures.saved += savedHere;
            std::string value =
                initial.at(cell.first)[static_cast<std::size_t>(cell.second)].value_or("");
            long chain = 0;
            for (auto next = byShown.find(value); next != byShown.end() && chain <= savedHere;
                 next = byShown.find(value)) {
                value = next->second->typed;
                ++chain;
            }
            const auto row = final.find(cell.first);
            const std::string inFile =
                row == final.end()
                    ? "<no row>"
                    : row->second[static_cast<std::size_t>(cell.second)].value_or("");
            if ((chain != savedHere || value != inFile) && forks == 0) {
                ++figures.silentLosses;
                std::cout << "writers round " << round << ": the saves of row " << cell.first
                          << " column " << cell.second << " do not chain to the file's value\n";
            }
            for (const Attempt& attempt : attempts) {
                if (attempt.outcome == "BUSY") ++figures.busy;
                if (attempt.outcome == "OK" || attempt.outcome == "BUSY") continue;
                if (attempt.outcome != "CONFLICT") {
                    ++figures.otherFaults;
                    std::cout << "writers: " << attempt.outcome << "\n";
                    continue;
                }
                ++figures.conflicts;
                ++figures.overlapping;
                // A conflict is real when the other writer saved over the value shown.
                if (replacedBy[1 - attempt.writer].count(attempt.shown) == 0)
                    ++figures.falseConflicts;
            }
        }
    }
    return figures;
}

}  // namespace

// One writer: edits Name or Notes of one of the few rows, with a pause between showing the
// row and saving it, and logs what it showed, what it typed and what became of it.
int runWriter(const std::string& file, unsigned seed, long operations, const std::string& log,
              int goFd) {
    std::mt19937 random(seed);
    std::ofstream out(log);
    FakeBoxes boxes;
    DataControl control;
    openControl(control, boxes, file, std::chrono::milliseconds(5000));
    char go = 0;
    if (read(goFd, &go, 1) != 1) return 4;
    const std::array<int, 2> columns = {0, 7};
    for (long n = 0; n < operations; ++n) {
        const int count = control.Recordset().RecordCount();
        moveToRow(control, static_cast<int>(random() % static_cast<unsigned>(count)));
        const std::int64_t key = control.Recordset().currentKey();
        const int column = columns[random() % 2];
        const std::string shown = boxes.texts[static_cast<std::size_t>(column)];
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
        const std::string typed = "w" + std::to_string(seed) + "-" + std::to_string(n);
        boxes.type(column, typed);
        std::string outcome = "OK";
        try {
            control.Recordset().Update();
        } catch (const StoreError& error) {
            outcome = error.kind() == StoreErrorKind::Conflict ? "CONFLICT"
                      : error.kind() == StoreErrorKind::Busy   ? "BUSY"
                                                               : "ERROR";
            // The typed text must still stand, so the user can copy it before Refresh.
            if (control.text(column) != typed) outcome += "-DROPPED";
            if (error.kind() != StoreErrorKind::Conflict) boxes.edited.fill(false);
            control.Refresh();
        }
        out << outcome << '\t' << key << '\t' << column << '\t' << shown << '\t' << typed << '\n';
        control.present();
    }
    return out ? 0 : 5;
}

bool runWriterCampaign(long rounds, long operations, std::mt19937& random) {
    const auto t = Clock::now();
    const WriterFigures writers = writerCampaign(rounds, operations, random);
    std::printf("\ntwo processes editing the same rows (%.1f s)\n", secondsSince(t));
    row("rounds", writers.rounds, "");
    row("save attempts", writers.attempts, "");
    row("saves applied", writers.saved, "");
    row("overlapping edits", writers.overlapping, "");
    row("  reported as a conflict to the loser", writers.conflicts, "= overlapping edits");
    row("  silently overwritten", writers.silentLosses, "0");
    row("conflicts with no overlapping save", writers.falseConflicts, "0");
    row("busy past the timeout (reported)", writers.busy, "");
    row("other faults (typed text lost, errors)", writers.otherFaults, "0");
    return writers.silentLosses != 0 || writers.falseConflicts != 0 || writers.otherFaults != 0 ||
           writers.conflicts != writers.overlapping;
}

}  // namespace varnolet::campaign
