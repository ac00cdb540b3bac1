// What a line's live state costs its process: each state a line runner
// reports goes to its machine's row in the journal, at once on a change of
// state and at most once a second while a transfer moves. Writes that many
// states, each written on its own as a second apart would be, and prints the
// processor time of one write and what one a second costs, on SQLite and on
// a throwaway PostgreSQL. Then a service's idle cost: its armed state written
// again by its heartbeat, once a minute (kBattementMs), each beat measured.
//
//   build/bench/bench_livestate [STATES, default 300]
#include "journal/Journal.h"
#include "journal/LiveRow.h"
#include "tests/support/Postgres.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void measure(const char* name, const QString& where, const QString& spool, int count) {
    TJournal journal(where, true, spool);
    TEtatDirect etat;
    etat.machine = "mill 7";
    etat.etat = TEtatLigne::Envoi;
    etat.depuis = QDateTime::currentDateTimeUtc();
    etat.sens = "send";
    etat.fichier = "/srv/tarvelon/Programs/O1234.iso";
    etat.programme = "O1234";
    etat.annonces = 1 << 20;
    // The first write makes the tables: not a live state's cost.
    journal.setState(EtatMachine(etat));
    journal.flush(30000);
    const double before = cpuSeconds();
    for (int i = 1; i <= count; ++i) {
        etat.faits = int64_t(i) * 11520;
        etat.debit = 11520;
        etat.resteSecondes = (etat.annonces - etat.faits) / 11520;
        journal.setState(EtatMachine(etat));
        journal.flush(30000);
    }
    const double perWrite = (cpuSeconds() - before) / count;
    std::printf("%-10s %d states: %.3f ms of processor each; one a second: %.4f %% of a core\n",
                name, count, perWrite * 1000, perWrite * 100);

    // Idle: the same armed state again at each beat.
    TEtatDirect armed;
    armed.machine = etat.machine;
    armed.etat = TEtatLigne::Arme;
    armed.depuis = QDateTime::currentDateTimeUtc();
    armed.portOuvert = true;
    journal.setState(EtatService(armed));
    journal.flush(30000);
    const double start = cpuSeconds();
    for (int i = 0; i < count; ++i) {
        journal.setState(EtatService(armed));
        journal.flush(30000);
    }
    const double perBeat = (cpuSeconds() - start) / count;
    std::printf("%-10s idle, %d beats: %.3f ms of processor each; one every %d s: %.5f %% of a "
                "core\n",
                name, count, perBeat * 1000, kBattementMs / 1000,
                perBeat * 100 * 1000 / kBattementMs);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    QTemporaryDir dir;
    measure("SQLite", dir.filePath("journal.sqlite"), dir.filePath("journal.spool"), count);
    PostgresServer server;
    if (!server.unavailable().isEmpty()) {
        std::printf("PostgreSQL: %s\n", qPrintable(server.unavailable()));
        return 0;
    }
    measure("PostgreSQL", server.createDatabase("livestate"), dir.filePath("pg.spool"), count);
    return 0;
}
