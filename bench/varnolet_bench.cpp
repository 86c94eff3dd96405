// SPDX-License-Identifier: MIT
// Figures of what the user waits for, through the real window offscreen and the real
// handlers, each set beside the same work done with the bare SQLite C API on the same file
// in the same run. Prints one table; asserts nothing about time.
//
//   varnolet_bench [--sizes=1000,10000,...] [--startup-runs=N] [Google Benchmark flags]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/wiring.h"
#include "bench/bare_window.h"
#include "bench/demo_files.h"
#include "bench/floor.h"
#include "bench/startup.h"
#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace fs = std::filesystem;
using varnolet::frmTable1;
using varnolet::bench::Floor;
using varnolet::bench::UpperMatcher;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNameField = 0;
// Field numbers go to the floor's scan, while the window is steered by position in its list: field
// 6 is entry 5 there, and the name is 0 in both.
constexpr int kPhoneField = 6;
constexpr int kPhoneListIndex = 5;  // "Phone Number" in the Search By list
const char* const kNoMatch = "No Such Contact Anywhere";
// The last row alone holds these; the demo's names and numbers repeat. The search texts
// differ in letter case, "ß" upper-casing to "SS".
const char* const kLastName = "Last Contact Weiß";
const char* const kLastPhone = "01632 999999";
const char* const kLastNameSearch = "last contact WEISS";

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Peak resident memory of this process in kB.
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The label is six characters long, and stol skips the blanks and stops before the unit:
    // "VmHWM:  51200 kB" gives 51200. Without that line the peak comes from getrusage, which also
    // counts in kB on Linux.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One table size: its working copy of the demo file, the window over it and the floor.
struct Table {
    long rows = 0;
    fs::path directory;  // the program directory of the window: holds varnolet.mdb
    // Empty while openOurs has the window closed between iterations; the other benchmarks expect
    // it to be open.
    std::unique_ptr<frmTable1> form;
    std::unique_ptr<Floor> floor;

    [[nodiscard]] std::string database() const { return (directory / "varnolet.mdb").string(); }
};

// Temporary directory made by main. The working copies live below it and go with it at the end.
fs::path workRoot;
// Source file for each row count, filled by main before anything is measured. The copies are
// changed, these are not.
std::map<long, fs::path> demoFiles;
// One table is kept at a time and shared by the benchmarks of its size, so rows deleted or added
// by one are seen by the next. It holds a widget and must be reset while the QApplication still
// exists.
std::unique_ptr<Table> current;

// The program directory is set before the form is built, and the handlers are wired before start
// runs. The closing repaint paints at once instead of queueing it, so a caller that times this
// function also times the painting.
std::unique_ptr<frmTable1> openWindow(const fs::path& directory) {
    varnolet::toolkit::seam().programDirectory = directory;
    auto form = std::make_unique<frmTable1>();
    varnolet::wireHandlers(*form);
    form->start();
    form->repaint();
    return form;
}

// A fresh copy sits dirty in the page cache; the first fsync of a save would write it all.
void copyToDisk(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // fsync works on a read-only descriptor too. If the file cannot be opened, only the flush is
    // skipped; the copy stays.
    const int file = ::open(to.c_str(), O_RDONLY);
    if (file >= 0) {
        ::fsync(file);
        ::close(file);
    }
}

// The table of this size, made from a fresh copy of the demo file when first asked for.
Table& table(long rows) {
    // The returned reference holds until another size is asked for, which destroys this table.
    if (current && current->rows == rows) return *current;
    // The old window and floor close before the new ones open, so two sizes are never held at
    // once.
    current.reset();
    auto made = std::make_unique<Table>();
    made->rows = rows;
    made->directory = workRoot / ("rows-" + std::to_string(rows));
    fs::remove_all(made->directory);
    fs::create_directories(made->directory);
    copyToDisk(demoFiles.at(rows), made->database());
    // The last row is marked before the window opens, so the window already reads the marked file.
    made->floor = std::make_unique<Floor>(made->database());
    made->floor->markLastRow(kLastName, kLastPhone);
    made->form = openWindow(made->directory);
    current = std::move(made);
    return *current;
}

// QPushButton::click runs the connected handlers before it returns, and repaint draws without
// waiting for the event loop. Together they put handler and painting inside the measured time. A
// disabled button ignores the click.
void click(frmTable1& form, QPushButton* button) {
    button->click();
    form.repaint();
}

// Puts the cursor on row `index` with the boxes filled, outside any timing.
void goToRow(frmTable1& form, int index) {
    auto& recordset = form.datPrimaryRS.Recordset();
    // Index counts from zero: 500 in a table of 1000 rows takes 500 steps from the first.
    recordset.MoveFirst();
    for (int i = 0; i < index; ++i) recordset.MoveNext();
    form.datPrimaryRS.present();
    // As the navigation handlers leave them in the middle of the table.
    for (QPushButton* button : {form.cmdFirst, form.cmdPrevious, form.cmdNext, form.cmdLast})
        button->setEnabled(true);
    // Paints now what the move changed, so that the next timed click does not pay for it.
    form.repaint();
}

int middle(frmTable1& form) { return form.datPrimaryRS.Recordset().RecordCount() / 2; }

// Times `action`, running `between` untimed before each iteration.
void timeEach(benchmark::State& state, const std::function<void()>& action,
              const std::function<void()>& between = {}) {
    // The time handed over here is what gets reported, since registerAll asks for manual time. The
    // clock starts after `between`, which also runs before the first iteration; an empty one is
    // skipped.
    for (auto _ : state) {
        if (between) between();
        const auto start = Clock::now();
        action();
        state.SetIterationTime(seconds(start));
    }
}

// --- the figures, ours and floor ---

void openOurs(benchmark::State& state, long rows) {
    Table& t = table(rows);
    // The window is closed untimed before each opening, so closing is not part of the figure. The
    // last one opened stays in the table for the benchmarks that follow.
    t.form.reset();
    timeEach(
        state, [&] { t.form = openWindow(t.directory); }, [&] { t.form.reset(); });
}

void openFloor(benchmark::State& state, long rows) {
    Table& t = table(rows);
    const std::string path = t.database();
    // Window and start are locals of the action, so each iteration begins without either. The
    // window is shown before the start and repainted after it, which brings the drawing into the
    // time.
    timeEach(state, [&] {
        varnolet::bench::BareWindow window;
        window.show();
        const varnolet::bench::BareStart start(path, window);
        window.repaint();
    });
}

void refreshOurs(benchmark::State& state, long rows) {
    Table& t = table(rows);
    timeEach(state, [&] { click(*t.form, t.form->cmdRefresh); });
}

void refreshFloor(benchmark::State& state, long rows) {
    Table& t = table(rows);
    // Reads the key list again and fetches the first row, so the table must not be empty.
    // DoNotOptimize keeps the compiler from dropping the unused result.
    timeEach(state, [&] {
        const auto keys = t.floor->loadKeys();
        benchmark::DoNotOptimize(t.floor->fetchRow(keys.front()));
    });
}

void navigateOurs(benchmark::State& state, long rows, const std::string& button) {
    Table& t = table(rows);
    frmTable1& form = *t.form;
    const int mid = middle(form);
    if (button == "cmdNext" || button == "cmdPrevious") {
        // One step per click from the middle: the cursor stays in the middle throughout.
        goToRow(form, mid);
        QPushButton* target = button == "cmdNext" ? form.cmdNext : form.cmdPrevious;
        timeEach(state, [&] { click(form, target); });
    } else {
        QPushButton* target = button == "cmdFirst" ? form.cmdFirst : form.cmdLast;
        // After one click the cursor already stands on the first or last row, and another click
        // would have nowhere to go. It is put back in the middle, untimed, before each one.
        timeEach(
            state, [&] { click(form, target); }, [&] { goToRow(form, mid); });
    }
}

void navigateFloor(benchmark::State& state, long rows) {
    Table& t = table(rows);
    // Keys are loaded outside the timing, so an iteration costs a single fetch by key. It starts
    // in the middle and the remainder wraps it round at the end. This one floor serves all four
    // buttons.
    const auto keys = t.floor->loadKeys();
    std::size_t at = keys.size() / 2;
    timeEach(state, [&] { benchmark::DoNotOptimize(t.floor->fetchRow(keys[at++ % keys.size()])); });
}

struct SearchCase {
    int field = kNameField;
    bool matchLast = false;
};

// The text a search looks for: one that no row holds, or the last row's.
QString searchText(const SearchCase& c) {
    if (!c.matchLast) return QString::fromUtf8(kNoMatch);
    // The name is searched in another letter case than the stored one, the phone number exactly as
    // stored.
    return QString::fromUtf8(c.field == kNameField ? kLastNameSearch : kLastPhone);
}

void searchOurs(benchmark::State& state, long rows, SearchCase c) {
    Table& t = table(rows);
    frmTable1& form = *t.form;
    const QString text = searchText(c);
    // Text and field are set before the timing, leaving only the click on Search inside it.
    form.txtSearch->setText(text);
    form.cmbSearchBy->setCurrentIndex(c.field == kPhoneField ? kPhoneListIndex : 0);
    timeEach(state, [&] { click(form, form.cmdSearch); });
    const QString expected =
        c.matchLast ? QStringLiteral("Data Found") : QStringLiteral("Data Not Found");
    // Checked once after the loop. A search that ended in the wrong state is reported as an error
    // instead of a time, and Collector then leaves it out of the table.
    if (form.lblStatus->text() != expected)
        state.SkipWithError(
            ("the search ended with \"" + form.lblStatus->text().toStdString() + "\"").c_str());
}

void searchFloor(benchmark::State& state, long rows, SearchCase c) {
    Table& t = table(rows);
    const QString text = searchText(c);
    // Loading the keys and preparing the matcher count as part of the search. The scan's result
    // serves as a position in keys: 999 fetches the last of 1000 rows. A negative result means no
    // match; the keys are then loaded a second time and the first row is fetched.
    timeEach(state, [&] {
        auto keys = t.floor->loadKeys();
        const UpperMatcher matcher(text);
        const std::int64_t found = t.floor->scanFor(c.field, matcher);
        if (found < 0) keys = t.floor->loadKeys();
        benchmark::DoNotOptimize(
            t.floor->fetchRow(keys[static_cast<std::size_t>(std::max<std::int64_t>(found, 0))]));
    });
}

void deleteOurs(benchmark::State& state, long rows) {
    Table& t = table(rows);
    frmTable1& form = *t.form;
    goToRow(form, middle(form));
    // Answers Yes to message boxes for as long as the deletions run. It is cleared afterwards so
    // that later benchmarks do not inherit the answer.
    varnolet::toolkit::seam().answer = [](const varnolet::toolkit::MessageBoxRequest&) {
        return varnolet::toolkit::kAnswerYes;
    };
    timeEach(state, [&] { click(form, form.cmdDelete); });
    varnolet::toolkit::seam().answer = nullptr;
}

void deleteFloor(benchmark::State& state, long rows) {
    Table& t = table(rows);
    const auto keys = t.floor->loadKeys();
    // Rows the window did not delete, so that every deletion removes a row.
    std::size_t at = keys.size() * 3 / 4;
    // With 1000 keys the start is 750, and 20 iterations delete positions 750 to 769, each
    // followed by a fetch of the next key. Advancing avoids deleting a key twice. At least 21 keys
    // are needed from the start on, because the last fetch reads one past the last deletion.
    timeEach(state, [&] {
        t.floor->deleteRow(keys[at]);
        benchmark::DoNotOptimize(t.floor->fetchRow(keys[at + 1]));
        ++at;
    });
}

void addOurs(benchmark::State& state, long rows) {
    Table& t = table(rows);
    frmTable1& form = *t.form;
    timeEach(state, [&] {
        click(form, form.cmdAdd);
        // Sends the 13 characters as separate key events, so whatever the window does per
        // keystroke is in the time. Each iteration works on another new record.
        QTest::keyClicks(form.txtFieldWidgets[0], QStringLiteral("Bench Contact"));
        click(form, form.cmdUpdate);
    });
}

void addFloor(benchmark::State& state, long rows) {
    Table& t = table(rows);
    // Inserts the row and reads it back by its new key, the counterpart of saving a contact and
    // showing it.
    timeEach(state, [&] {
        const std::int64_t key = t.floor->insertRow("Bench Contact");
        benchmark::DoNotOptimize(t.floor->fetchRow(key));
    });
}

// --- collecting and printing ---

struct Figure {
    long rows = 0;
    std::string operation;
    // A side that was not measured stays unset and prints as "-". For memory figures both values
    // are in MB, as unit then says.
    std::optional<double> ours;   // milliseconds
    std::optional<double> floor;  // milliseconds
    std::string unit = "ms";
};

// Filled by the memory pass, the benchmarks and the start-up pass in turn; main sorts it before
// printing.
std::vector<Figure> figures;

// Finds the row of the table or appends it, so ours and floor meet in one entry whichever comes
// first. The reference is good only until the next append, which may move the vector.
Figure& figure(long rows, const std::string& operation) {
    for (auto& f : figures)
        if (f.rows == rows && f.operation == operation) return f;
    figures.push_back({rows, operation, {}, {}, "ms"});
    return figures.back();
}

// Keeps the medians of the repetitions and shows one dot per benchmark.
class Collector : public benchmark::BenchmarkReporter {
  public:
    // Returning false would stop the benchmarks from running.
    bool ReportContext(const Context& /*context*/) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The failure goes to stderr and no value is stored, so this side of the figure stays
            // empty.
            if (run.error_occurred) {
                std::fprintf(stderr, "\n%s: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
                continue;
            }
            // Mean and deviation arrive under the same name as the median and would overwrite it
            // in the figure.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            // name: "<operation>/<rows>/<ours|floor>" plus Google Benchmark's suffixes.
            std::string name = run.run_name.function_name;
            // Split from the right, so an operation name may itself contain a slash.
            // "Refresh/1000/ours" has its slashes at 7 and 12, giving "Refresh", 1000 and "ours".
            const auto side = name.rfind('/');
            const auto size = name.rfind('/', side - 1);
            const std::string operation = name.substr(0, size);
            const long rows = std::stol(name.substr(size + 1, side - size - 1));
            // Dividing by the unit's multiplier gives seconds and 1e3 turns them into
            // milliseconds, whatever unit the benchmark was registered with.
            const double ms =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            Figure& f = figure(rows, operation);
            (name.substr(side + 1) == "ours" ? f.ours : f.floor) = ms;
        }
        // Progress goes to stderr, which leaves the table on stdout free of it.
        std::fputc('.', stderr);
        std::fflush(stderr);
    }
};

// Shortens only exact multiples: 1000000 gives "1M", 10000 gives "10k" and 1500 stays "1500".
std::string sizeName(long rows) {
    if (rows >= 1000000 && rows % 1000000 == 0) return std::to_string(rows / 1000000) + "M";
    if (rows >= 1000 && rows % 1000 == 0) return std::to_string(rows / 1000) + "k";
    return std::to_string(rows);
}

std::string number(std::optional<double> value, const std::string& unit) {
    if (!value) return "-";
    char text[32];
    // Times below one millisecond keep three decimals, since one would leave little of them:
    // 0.0421 prints as "0.042 ms", 12.34 as "12.3 ms".
    if (unit == "MB")
        std::snprintf(text, sizeof text, "%.1f MB", *value);
    else if (*value < 1)
        std::snprintf(text, sizeof text, "%.3f ms", *value);
    else
        std::snprintf(text, sizeof text, "%.1f ms", *value);
    return text;
}

void printTable() {
    std::printf("\n| Contacts | Operation | Varnolet | Floor | Ratio |\n");
    std::printf("|---:|---|---:|---:|---:|\n");
    for (const auto& f : figures) {
        std::string ratio = "-";
        // Needs both sides and a floor above zero to divide by. Ours at 30 ms over a floor of 12
        // ms prints "2.50×".
        if (f.ours && f.floor && *f.floor > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f×", *f.ours / *f.floor);
            ratio = text;
        }
        std::printf("| %s | %s | %s | %s | %s |\n", sizeName(f.rows).c_str(), f.operation.c_str(),
                    number(f.ours, f.unit).c_str(), number(f.floor, f.unit).c_str(), ratio.c_str());
    }
    std::fflush(stdout);
}

// --- child processes ---

// Peak memory of a fresh process that opens the file and shows the first contact.
int peakMemoryChild(int argc, char* argv[], const std::string& mode, const fs::path& file) {
    // Runs in a process of its own because a peak does not go down again: memory used by earlier
    // work would hide that of the opening. The single number on stdout is read by peakMemoryOf, so
    // nothing else may be printed there.
    QApplication app(argc, argv);
    if (mode == "ours") {
        // The window is given a directory, not a file, so the file must be named varnolet.mdb. The
        // form is still alive when the peak is read.
        const auto form = openWindow(file.parent_path());
        QCoreApplication::processEvents();
        std::printf("%ld\n", peakKilobytes());
    } else {
        varnolet::bench::BareWindow window;
        window.show();
        const varnolet::bench::BareStart start(file.string(), window);
        window.repaint();
        QCoreApplication::processEvents();
        std::printf("%ld\n", peakKilobytes());
    }
    return 0;
}

std::optional<double> peakMemoryOf(const std::string& mode, const fs::path& directory) {
    QProcess child;
    // Starts this same executable again with the three arguments that main recognises as a memory
    // run. The child inherits the offscreen platform setting.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-memory"), QString::fromStdString(mode),
                 QString::fromStdString((directory / "varnolet.mdb").string())});
    // Waits up to five minutes. A child that fails to start, overruns or exits with an error gives
    // no value.
    if (!child.waitForFinished(300000) || child.exitCode() != 0) return std::nullopt;
    bool ok = false;
    const long kilobytes = child.readAllStandardOutput().trimmed().toLong(&ok);
    if (!ok) return std::nullopt;
    // From kB to MB: 51200 becomes 50.0.
    return static_cast<double>(kilobytes) / 1024.0;
}

void measurePeakMemory(const std::vector<long>& sizes) {
    for (const long rows : sizes) {
        // Uses a separate copy, removed after both measurements, so the copies of several sizes do
        // not pile up.
        const fs::path directory = workRoot / ("memory-" + std::to_string(rows));
        fs::create_directories(directory);
        fs::copy_file(demoFiles.at(rows), directory / "varnolet.mdb",
                      fs::copy_options::overwrite_existing);
        Figure& f = figure(rows, "peak memory after opening");
        f.unit = "MB";
        f.ours = peakMemoryOf("ours", directory);
        f.floor = peakMemoryOf("floor", directory);
        fs::remove_all(directory);
    }
}

// Takes a copy, so sorting leaves the caller's order alone. Values must not be empty. Seven values
// give the fourth smallest; an even count gives the upper of the two middle ones.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measureStartup(const std::vector<long>& sizes, int runs) {
    const fs::path buildDirectory = fs::path(QCoreApplication::applicationDirPath().toStdString());
    for (const long rows : sizes) {
        // Only the 1000 and 1000000 row sizes are started on the X display; other sizes get no
        // start-up figure.
        if (rows != 1000 && rows != 1000000) continue;
        std::vector<std::string> programs;
        // Each program gets its own directory with a database beside it, so the two do not share a
        // file. The order matters: index 0 of the times is ours, index 1 the floor.
        for (const char* program : {"varnolet", "bare_varnolet"}) {
            const fs::path directory = workRoot / ("start-" + std::to_string(rows)) / program;
            fs::create_directories(directory);
            fs::copy_file(buildDirectory / program, directory / program,
                          fs::copy_options::overwrite_existing);
            fs::copy_file(demoFiles.at(rows), directory / "varnolet.mdb",
                          fs::copy_options::overwrite_existing);
            programs.push_back((directory / program).string());
        }
        std::string problem;
        const auto times = varnolet::bench::measureStartups(programs, runs, problem);
        // Without a usable display the rest of the table is still printed. The figure is created
        // only after success, so no empty row appears.
        if (!times) {
            std::fprintf(stderr, "\nstart-up not measured: %s\n", problem.c_str());
            return;
        }
        Figure& f = figure(rows, "start-up: process start to first contact painted (X)");
        f.ours = median((*times)[0]);
        f.floor = median((*times)[1]);
        fs::remove_all(workRoot / ("start-" + std::to_string(rows)));
    }
}

void registerAll(const std::vector<long>& sizes) {
    using benchmark::RegisterBenchmark;
    // Registers both sides of an operation under the name form that Collector takes apart again;
    // change the two together. An iteration count of 0 leaves the choice to Google Benchmark.
    auto pair = [](const std::string& operation, long rows, auto ours, auto floor, int iterations) {
        const std::string base = operation + "/" + std::to_string(rows) + "/";
        for (auto* b : {RegisterBenchmark((base + "ours").c_str(), ours),
                        RegisterBenchmark((base + "floor").c_str(), floor)}) {
            // Manual time is needed because timeEach supplies its own measurements. Three
            // repetitions give the median something to choose from.
            b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
            b->ReportAggregatesOnly(true);
            if (iterations > 0) b->Iterations(iterations);
        }
    };
    for (const long rows : sizes) {
        const bool large = rows >= 1000000;
        // The lambdas capture by value because they run later, from RunSpecifiedBenchmarks, when
        // these loop variables are gone. Large tables get a small fixed count to bound the total
        // time.
        pair(
            "open, first contact shown", rows, [rows](benchmark::State& s) { openOurs(s, rows); },
            [rows](benchmark::State& s) { openFloor(s, rows); }, large ? 3 : 0);
        pair(
            "Refresh", rows, [rows](benchmark::State& s) { refreshOurs(s, rows); },
            [rows](benchmark::State& s) { refreshFloor(s, rows); }, large ? 5 : 0);
        // With 50 iterations, stepping from row 500 of 1000 ends near 550 or 450, well away from
        // either end.
        for (const std::string button : {"cmdNext", "cmdPrevious", "cmdFirst", "cmdLast"})
            pair(
                button + " (middle)", rows,
                [rows, button](benchmark::State& s) { navigateOurs(s, rows, button); },
                [rows](benchmark::State& s) { navigateFloor(s, rows); }, 50);
        for (const SearchCase c : {SearchCase{kNameField, false}, SearchCase{kNameField, true},
                                   SearchCase{kPhoneField, false}, SearchCase{kPhoneField, true}}) {
            const std::string operation = std::string("Search ") +
                                          (c.field == kNameField ? "Name" : "Phone Number") +
                                          (c.matchLast ? ", last row matches" : ", no match");
            // Searches run twice from a million rows on, five times from 100000, and below that as
            // often as the library decides.
            pair(
                operation, rows, [rows, c](benchmark::State& s) { searchOurs(s, rows, c); },
                [rows, c](benchmark::State& s) { searchFloor(s, rows, c); },
                large            ? 2
                : rows >= 100000 ? 5
                                 : 0);
        }
        // Deleting and adding come last for a size because they alter the shared table, which the
        // benchmarks before them still see at its full row count.
        pair(
            "Delete (middle)", rows, [rows](benchmark::State& s) { deleteOurs(s, rows); },
            [rows](benchmark::State& s) { deleteFloor(s, rows); }, 20);
        pair(
            "Add, type, Update", rows, [rows](benchmark::State& s) { addOurs(s, rows); },
            [rows](benchmark::State& s) { addFloor(s, rows); }, 20);
    }
}

// "1000,10000" gives 1000 and 10000, in that order; an empty text gives no sizes.
std::vector<long> parseSizes(const std::string& list) {
    std::vector<long> sizes;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) sizes.push_back(std::stol(item));
    return sizes;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Handled before any other set-up, so the child carries none of the parent's work in its peak.
    // The count of 1 hides the remaining arguments from QApplication.
    if (argc == 4 && std::string(argv[1]) == "--peak-memory") {
        int childArgc = 1;
        return peakMemoryChild(childArgc, argv, argv[2], argv[3]);
    }

    std::vector<long> sizes = {1000, 10000, 100000, 1000000};
    int startupRuns = 7;
    std::vector<char*> rest;
    // Takes out the flags known here and passes on the others. The program name stays first in
    // rest, where Initialize expects it.
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--sizes=", 0) == 0)
            sizes = parseSizes(argument.substr(8));
        else if (argument.rfind("--startup-runs=", 0) == 0)
            startupRuns = std::stoi(argument.substr(15));
        else
            rest.push_back(argv[i]);
    }
    int restArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&restArgc, rest.data());

    // The window is measured offscreen; start-up is measured on the X display, if any.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to this count, so it must live as long as app. The platform
    // variable is set before construction, which is when Qt reads it.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const fs::path buildDirectory = fs::path(QCoreApplication::applicationDirPath().toStdString());
    // Made up front, so a failure ends the run before anything has been measured.
    try {
        for (const long rows : sizes)
            demoFiles[rows] = varnolet::bench::demoFile(buildDirectory, rows);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot make the demo files: %s\n", error.what());
        return 1;
    }
    std::string pattern = (fs::temp_directory_path() / "varnolet-bench-XXXXXX").string();
    // Replaces the X characters in pattern itself, which is why the path is read from it
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    workRoot = pattern;

    std::fprintf(stderr, "measuring");
    measurePeakMemory(sizes);
    registerAll(sizes);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Closes the last window and its database before other programs are timed, and while app still
    // exists.
    current.reset();
    measureStartup(sizes, startupRuns);
    std::fprintf(stderr, "\n");

    // The passes append one after another, which scatters the rows of a size. A stable sort groups
    // them by size and keeps the order of operations within each: memory, benchmarks, start-up.
    std::stable_sort(figures.begin(), figures.end(),
                     [](const Figure& a, const Figure& b) { return a.rows < b.rows; });
    printTable();
    fs::remove_all(workRoot);
    benchmark::Shutdown();
    return 0;
}
