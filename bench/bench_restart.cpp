// What a restart near the end of a large program costs:
//
//   bench_restart [MEGABYTES]    default 100
//
// A mill program of MEGABYTES is generated (tool changes, offsets, a G91 section, canned
// cycles between long contours); its restart is built at a block near its end:
// - in this process, Reprendre() alone: the time until the first byte could go on the line,
//   and the processor time it takes;
// - by the program, tarvelon --send FILE --from N... --dry-run > /dev/null, side by side with
//   wc -l on the same file, three runs each, and the program's peak resident memory; and the
//   same on a program of three blocks: what starting the program costs, whatever it reads.

#include "program/Restart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Mesure {
    double secondes = 0;
    double processeur = 0; // user and system time: what a loaded machine does not inflate
    long pointeKo = 0;
};

// This process's user and system time so far.
double Processeur() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Runs a program with its output thrown away: wall time and peak resident memory.
Mesure Lancer(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer horloge;
    horloge.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        qFatal("cannot run %s", argv[0]);
    int statut = 0;
    rusage usage{};
    wait4(pid, &statut, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
        qFatal("%s failed", argv[0]);
    const double processeur = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                              usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    return {horloge.nsecsElapsed() / 1e9, processeur, usage.ru_maxrss};
}

// A long mill program; returns the number of a block near its end.
qint64 Generer(const QString& chemin, qint64 octets) {
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(chemin));
    QByteArray tampon;
    qint64 n = 10;
    auto bloc = [&](const QByteArray& texte) {
        tampon += 'N' + QByteArray::number(n) + ' ' + texte + '\n';
        n += 10;
        if (tampon.size() > (1 << 20)) {
            fichier.write(tampon);
            tampon.clear();
        }
    };
    tampon = "%\nO1234 (GENERATED MOULD)\n";
    bloc("G21 G17 G40 G49 G80 G90 G94");
    qint64 ecrits = 0;
    for (int operation = 0; ecrits + tampon.size() < octets; ++operation) {
        const QByteArray t = QByteArray::number(operation % 20 + 1);
        bloc("G91 G28 Z0.");
        bloc("T" + t + " M6");
        bloc(QByteArray(operation % 2 ? "G55" : "G54") + " G90 G0 X0. Y0. S8000 M3");
        bloc("G43 H" + t + " Z20. M8");
        bloc("G99 G81 Z-5. R2. F200");
        bloc("X10.");
        bloc("G80 G0 Z5.");
        bloc("G1 Z-1. F300");
        for (int i = 0; i < 20000 && ecrits + tampon.size() < octets; ++i)
            bloc("X" + QByteArray::number((i * 37) % 2000 / 10.0, 'f', 3) + " Y" +
                 QByteArray::number((i * 53) % 1500 / 10.0, 'f', 3) + " F1200");
        bloc("G91 G1 X1. Y1.");
        bloc("G90 G0 Z20. M9");
        ecrits = fichier.pos();
    }
    const qint64 cible = n - 40;
    bloc("G0 Z50.");
    bloc("M5");
    bloc("M30");
    tampon += "%\n";
    fichier.write(tampon);
    return cible;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megaoctets = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath("mould.nc");
    const qint64 cible = Generer(chemin, megaoctets * 1024 * 1024);
    const QString point = QString("N%1").arg(cible);
    std::printf("program: %lld MB, restart at %s\n", megaoctets, qPrintable(point));

    QElapsedTimer horloge;
    horloge.start();
    const double processeurAvant = Processeur();
    const TReprise reprise = Reprendre(
        [&]() -> std::unique_ptr<QIODevice> {
            auto source = std::make_unique<QFile>(chemin);
            return source->open(QIODevice::ReadOnly) ? std::move(source) : nullptr;
        },
        *TPointReprise::Numero(point));
    if (!reprise.refus.isEmpty())
        qFatal("refused: %s", qPrintable(reprise.refus));
    std::printf("restart built in this process: %.3f s, %.3f s processor (%lld preamble bytes, "
                "then %lld bytes of the program)\n",
                horloge.nsecsElapsed() / 1e9, Processeur() - processeurAvant,
                qint64(reprise.preambule.size()), QFile(chemin).size() - reprise.debut);

    const std::string fichier = chemin.toStdString();
    const std::string tarvelon =
        QCoreApplication::applicationDirPath().toStdString() + "/../tarvelon";
    const QString court = dossier.filePath("short.nc");
    QFile programmeCourt(court);
    if (!programmeCourt.open(QIODevice::WriteOnly) ||
        programmeCourt.write("%\nO1\nN10 G90 G0 X0. Y0. Z5.\nN20 G1 X1. F100\nM30\n%\n") < 0)
        qFatal("cannot write %s", qPrintable(court));
    programmeCourt.close();
    Mesure wc{1e9, 1e9, 0};
    Mesure dryRun{1e9, 1e9, 0};
    Mesure demarrage{1e9, 1e9, 0};
    for (int essai = 0; essai < 3; ++essai) {
        const Mesure w = Lancer({"wc", "-l", fichier});
        const Mesure d =
            Lancer({tarvelon, "--send", fichier, "--from", point.toStdString(), "--dry-run"});
        const Mesure c =
            Lancer({tarvelon, "--send", court.toStdString(), "--from", "N20", "--dry-run"});
        demarrage.secondes = std::min(demarrage.secondes, c.secondes);
        demarrage.processeur = std::min(demarrage.processeur, c.processeur);
        wc.secondes = std::min(wc.secondes, w.secondes);
        dryRun.secondes = std::min(dryRun.secondes, d.secondes);
        wc.processeur = std::min(wc.processeur, w.processeur);
        dryRun.processeur = std::min(dryRun.processeur, d.processeur);
        dryRun.pointeKo = std::max(dryRun.pointeKo, d.pointeKo);
    }
    std::printf("wc -l: %.3f s; tarvelon --dry-run: %.3f s (%.2f x wc -l), peak %.1f MiB "
                "resident (best of 3 each)\n",
                wc.secondes, dryRun.secondes, dryRun.secondes / wc.secondes,
                dryRun.pointeKo / 1024.0);
    std::printf("processor time: wc -l %.3f s, tarvelon --dry-run %.3f s (%.2f x)\n", wc.processeur,
                dryRun.processeur, dryRun.processeur / wc.processeur);
    std::printf("tarvelon --dry-run on a program of three blocks: %.3f s, %.3f s processor "
                "(%.2f x wc -l on the large one)\n",
                demarrage.secondes, demarrage.processeur, demarrage.processeur / wc.processeur);
    return 0;
}
