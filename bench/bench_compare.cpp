// What comparing a program punched back costs: a 10 MB program against its
// sent version, and the unified diff of two 100 MB versions that differ in
// 10 lines against diff -u on the same files, with the comparer's memory.
#include "program/Compare.h"
#include "program/Diff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program of about size bytes, written a block at a time; the blocks in
// changed (by number) carry another feed.
void writeProgram(const QString& path, qint64 size, const QList<qint64>& changed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("%\nO1234 (BENCH)\n");
    QByteArray block;
    for (qint64 n = 1; file.pos() < size; ++n) {
        block = "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 997) + ".25 Y" +
                QByteArray::number(n % 331) + ".5 " + (changed.contains(n) ? "F120" : "F200") +
                "\n";
        file.write(block);
    }
    file.write("M30\n%\n");
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Seconds and peak memory (KiB) of the diff in a child of its own, so the
// figures are the comparer's alone.
std::pair<double, long> diffInChild(const QString& a, const QString& b) {
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        FILE* out = std::fopen("/dev/null", "w");
        QFile fa(a), fb(b);
        fa.open(QIODevice::ReadOnly);
        fb.open(QIODevice::ReadOnly);
        TDiffUnifie diff(out, false);
        diff.entete("a", "b");
        int64_t lines = 0;
        ComparerFlux(fa, fb, diff.recepteur(), &lines);
        diff.fin(lines);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {timer.nsecsElapsed() / 1e9, usage.ru_maxrss};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QList<qint64> ten = {10,      50000,   400000,  800000,  1200000,
                               1500000, 2000000, 2500000, 2900000, 3100000};

    writeProgram(dir.filePath("sent10"), 10'000'000, {});
    writeProgram(dir.filePath("received10"), 10'000'000, {100, 2000, 90000});
    QElapsedTimer timer;
    timer.start();
    const TComparaison c = Comparer(dir.filePath("sent10"), dir.filePath("received10"));
    std::printf("compare 10 MB: %.3f s (%s)\n", timer.nsecsElapsed() / 1e9, qPrintable(c.texte()));

    writeProgram(dir.filePath("a"), 100'000'000, {});
    writeProgram(dir.filePath("b"), 100'000'000, ten);
    const auto [ours, memory] = diffInChild(dir.filePath("a"), dir.filePath("b"));
    timer.restart();
    QProcess diff;
    diff.setStandardOutputFile("/dev/null");
    diff.start("diff", {"-u", dir.filePath("a"), dir.filePath("b")});
    diff.waitForFinished(-1);
    const double theirs = timer.nsecsElapsed() / 1e9;
    std::printf("diff 100 MB, 10 lines differ: %.3f s, peak memory %.1f MiB; diff -u: %.3f s; "
                "ratio %.2f\n",
                ours, memory / 1024.0, theirs, ours / theirs);
    std::printf("(the bench's own peak: %.1f MiB)\n", peakKiB() / 1024.0);
    return 0;
}
