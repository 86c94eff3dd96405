// SPDX-License-Identifier: MIT
// Figures of the window on a list on a PostgreSQL server, each beside the same work done with
// bare libpq on the same table in the same run: opening beside loading the keys, a
// navigation click and a Delete beside fetching a row, a Search that finds nothing beside
// loading the keys and reading the column through a cursor with the same upper-casing.
// Prints one table and the peak memory of the window; asserts nothing about time.
//
//   server_bench URI [ROWS] [--window-only]
//     ROWS contacts (1000000 unless given) are made in a schema of the bench's own, which is
//     dropped at the end. --window-only leaves the floor out, so that the peak memory printed
//     is the window's alone.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/wiring.h"
#include "bench/floor.h"
#include "window/frm_table1.h"
#include "window/toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;
using varnolet::frmTable1;
using varnolet::bench::UpperMatcher;

const char* const kSchema = "varnolet_bench";
const char* const kNoMatch = "No Such Contact Anywhere";

double msSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// The floor: bare libpq on the same table.
class Floor {
  public:
    explicit Floor(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK)
            throw std::runtime_error(std::string("floor: ") + PQerrorMessage(conn_));
    }
    ~Floor() { PQfinish(conn_); }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    PGresult* run(const std::string& sql, const std::vector<std::string>& values = {},
                  int format = 0) const {
        std::vector<const char*> pointers;
        for (const auto& value : values) pointers.push_back(value.c_str());
        PGresult* result = PQexecParams(conn_, sql.c_str(), static_cast<int>(pointers.size()),
                                        nullptr, pointers.data(), nullptr, nullptr, format);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw std::runtime_error("floor: " + message + " in: " + sql);
        }
        return result;
    }
    void exec(const std::string& sql) const { PQclear(run(sql)); }

    // Every key in one binary result: the least libpq can do.
    std::vector<std::int64_t> loadKeys() const {
        PGresult* result = run("SELECT id FROM \"Table1\" ORDER BY id", {}, 1);
        std::vector<std::int64_t> keys;
        keys.reserve(static_cast<std::size_t>(PQntuples(result)));
        for (int row = 0; row < PQntuples(result); ++row) {
            std::uint64_t value = 0;
            const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, 0));
            for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
            keys.push_back(static_cast<std::int64_t>(value));
        }
        PQclear(result);
        return keys;
    }
    void fetchRow(std::int64_t key) const {
        PQclear(
            run("SELECT \"Name\", \"Address\", \"Birthday\", \"Email\", \"JoiningDate\", "
                "\"Mobile\", \"Phone_Number\", \"Notes\" FROM \"Table1\" WHERE id = $1",
                {std::to_string(key)}));
    }
    void deleteRow(std::int64_t key) const {
        PQclear(run("DELETE FROM \"Table1\" WHERE id = $1", {std::to_string(key)}));
    }
    // The column through a cursor in pages, each value compared as the Search compares.
    bool scanFor(const UpperMatcher& matcher) const {
        exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        exec(
            "DECLARE floor_scan NO SCROLL CURSOR FOR SELECT id, \"Name\" FROM \"Table1\" "
            "ORDER BY id");
        bool found = false;
        for (;;) {
            PGresult* page = run("FETCH 16384 FROM floor_scan");
            const int rows = PQntuples(page);
            for (int row = 0; row < rows && !found; ++row)
                found = matcher.matches({PQgetvalue(page, row, 1),
                                         static_cast<std::size_t>(PQgetlength(page, row, 1))});
            PQclear(page);
            if (found || rows < 16384) break;
        }
        exec("COMMIT");
        return found;
    }

  private:
    PGconn* conn_;
};

std::string withSchema(const std::string& uri) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           kSchema;
}

void makeTable(const Floor& admin, long rows) {
    admin.exec(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    admin.exec(std::string("CREATE SCHEMA ") + kSchema);
    admin.exec(std::string("SET search_path = ") + kSchema);
    admin.exec(
        "CREATE TABLE \"Table1\" (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, \"Name\" "
        "text, \"Address\" text, \"Birthday\" text, \"Email\" text, \"JoiningDate\" text, "
        "\"Mobile\" text, \"Phone_Number\" text, \"Notes\" text)");
    admin.exec(
        "INSERT INTO \"Table1\" (\"Name\", \"Address\", \"Birthday\", \"Email\", \"JoiningDate\", "
        "\"Mobile\", \"Phone_Number\", \"Notes\") SELECT 'Contact ' || i, i || ' High Street, "
        "Springfield', '1990-01-01', 'contact' || i || '@example.org', '2020-02-02', '07700 ' "
        "|| i, '01632 ' || i, 'Met at the fair in ' || (1990 + i % 30) FROM generate_series(1, " +
        std::to_string(rows) + ") AS i");
    admin.exec("VACUUM ANALYZE \"Table1\"");
}

struct Figure {
    std::string operation;
    double ours;
    double floor;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: server_bench URI [ROWS]\n");
        return 2;
    }
    const std::string uri = argv[1];
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
    const bool windowOnly = argc > 3 && std::string(argv[3]) == "--window-only";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Every box is answered Yes (the Delete question) and counted.
    int boxes = 0;
    varnolet::toolkit::seam().answer = [&](const varnolet::toolkit::MessageBoxRequest& request) {
        ++boxes;
        if (request.style != varnolet::toolkit::kYesNoQuestion)
            std::fprintf(stderr, "box: %s\n", request.text.toStdString().c_str());
        return varnolet::toolkit::kAnswerYes;
    };

    try {
        {
            const Floor admin(uri);
            std::printf("Making %ld contacts...\n", rows);
            const auto made = Clock::now();
            makeTable(admin, rows);
            std::printf("made in %.1f s\n", msSince(made) / 1000);
        }
        const std::string list = withSchema(uri);
        const Floor floor(list);
        std::vector<Figure> figures;
        const int runs = 5;

        // Opening: the window started on the list, against loading the keys.
        std::vector<double> ours;
        std::vector<double> bare;
        std::unique_ptr<frmTable1> form;
        for (int i = 0; i < runs; ++i) {
            form.reset();
            const auto start = Clock::now();
            form = std::make_unique<frmTable1>();
            varnolet::wireHandlers(*form);
            form->databaseFile = list;
            form->start();
            form->repaint();
            ours.push_back(msSince(start));
            if (windowOnly) continue;
            const auto floorStart = Clock::now();
            const auto keys = floor.loadKeys();
            floor.fetchRow(keys.front());
            bare.push_back(msSince(floorStart));
        }
        figures.push_back({"open", median(ours), median(bare)});
        const long openRss = statusKilobytes("VmRSS");

        // Navigation from the middle: each click alone.
        const std::vector<std::int64_t> keys =
            windowOnly ? std::vector<std::int64_t>{} : floor.loadKeys();
        auto& recordset = form->datPrimaryRS.Recordset();
        for (int i = 0; i < recordset.RecordCount() / 2; ++i) recordset.MoveNext();
        form->datPrimaryRS.present();
        for (QPushButton* button :
             {form->cmdNext, form->cmdPrevious, form->cmdLast, form->cmdFirst}) {
            ours.clear();
            bare.clear();
            for (int i = 0; i < 50; ++i) {
                if (button == form->cmdLast || button == form->cmdFirst) {
                    form->cmdNext->setEnabled(true);
                    form->cmdPrevious->setEnabled(true);
                    form->cmdFirst->setEnabled(true);
                    form->cmdLast->setEnabled(true);
                }
                const auto start = Clock::now();
                button->click();
                form->repaint();
                ours.push_back(msSince(start));
                if (windowOnly) continue;
                const auto floorStart = Clock::now();
                floor.fetchRow(keys[keys.size() / 2 + static_cast<std::size_t>(i)]);
                bare.push_back(msSince(floorStart));
            }
            figures.push_back({"click " + button->text().remove(QLatin1Char('&')).toStdString(),
                               median(ours), median(bare)});
        }

        // Delete in the middle, against deleting a row and fetching the next.
        recordset.MoveFirst();
        for (int i = 0; i < recordset.RecordCount() / 2; ++i) recordset.MoveNext();
        form->datPrimaryRS.present();
        ours.clear();
        bare.clear();
        for (int i = 0; i < 30; ++i) {
            const auto start = Clock::now();
            form->cmdDelete->click();
            form->repaint();
            ours.push_back(msSince(start));
            if (windowOnly) continue;
            const std::size_t at = keys.size() / 4 + static_cast<std::size_t>(i);
            const auto floorStart = Clock::now();
            floor.deleteRow(keys[at]);
            floor.fetchRow(keys[at + 1]);
            bare.push_back(msSince(floorStart));
        }
        figures.push_back({"Delete", median(ours), median(bare)});

        // Search for a Name no contact has.
        form->txtSearch->setText(QString::fromUtf8(kNoMatch));
        form->cmbSearchBy->setCurrentIndex(0);
        ours.clear();
        bare.clear();
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            form->cmdSearch->click();
            form->repaint();
            ours.push_back(msSince(start));
            if (form->lblStatus->text() != QStringLiteral("Data Not Found"))
                std::fprintf(stderr, "the search ended with \"%s\"\n",
                             form->lblStatus->text().toStdString().c_str());
            if (windowOnly) continue;
            const auto floorStart = Clock::now();
            (void)floor.loadKeys();
            const UpperMatcher matcher(QString::fromUtf8(kNoMatch));
            const bool found = floor.scanFor(matcher);
            const auto again = floor.loadKeys();
            floor.fetchRow(again.front());
            bare.push_back(msSince(floorStart));
            if (found) std::fprintf(stderr, "the floor found the text\n");
        }
        figures.push_back({"Search, no match", median(ours), median(bare)});
        const long peak = statusKilobytes("VmHWM");

        std::printf("\n%ld contacts over %s\n\n", rows,
                    uri.find("host=/") != std::string::npos || uri.find("@/") != std::string::npos
                        ? "a Unix socket"
                        : "TCP");
        std::printf("| Operation | Varnolet (ms) | bare libpq (ms) | Ratio |\n|---|---|---|---|\n");
        for (const Figure& f : figures)
            std::printf("| %s | %.3f | %.3f | %.2f× |\n", f.operation.c_str(), f.ours, f.floor,
                        f.floor > 0 ? f.ours / f.floor : 0.0);
        std::printf("\nResident memory after opening: %.1f MB; peak of the run (%s): %.1f MB\n",
                    static_cast<double>(openRss) / 1024,
                    windowOnly ? "the window alone" : "window and floor",
                    static_cast<double>(peak) / 1024);
        std::printf("Boxes other than the Delete question: %d\n", boxes - 30);
        form.reset();
        const Floor admin(uri);
        admin.exec(std::string("DROP SCHEMA ") + kSchema + " CASCADE");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "server_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
