// The pre-send check of a large program against wc -l on the same file, side by side in one
// run, and the check's peak memory.
//
//   bench_check [MB]    a generated Fanuc program of MB megabytes (default 100)
//
// Each tool runs three times in turn on the same file, warm in the page cache; the best time of
// each is printed, and their ratio, in elapsed and in processor time (on a machine shared by
// others, elapsed time is also the wait for a core). The check runs as tarvelon --check --control
// fanuc, the program a CI runner or a post-processor would start; its peak resident memory is the
// child's own, from wait4.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A mill program as a CAM system writes a 3D finish: numbered linear moves, some arcs, a
// comment now and then, a macro counter; clean under the Fanuc profile.
bool WriteProgram(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("%\nO1234 (3D FINISH BALL 6MM)\nG21 G17 G40 G49 G80 G90\nT2 M06\n"
               "G54 G00 X0 Y0 S12000 M03\nG43 H02 Z5.0 M08\n#100=0\n");
    QByteArray chunk;
    qint64 written = file.size();
    for (qint64 n = 1; written < size; ++n) {
        chunk += "N" + QByteArray::number(n % 99999 + 1) + " G01 X" +
                 QByteArray::number(double(n % 20000) / 100, 'f', 3) + " Y-" +
                 QByteArray::number(double(n % 7919) / 100, 'f', 3) + " Z-" +
                 QByteArray::number(double(n % 311) / 100, 'f', 3) + " F2400.\n";
        if (n % 50 == 0)
            chunk += "G03 X10.5 Y-4.25 I1.5 J0 (PASS END)\n#100=#100+1\n";
        if (chunk.size() > 1 << 20) {
            written += file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    file.write("G00 Z50.0 M09\nM30\n%\n");
    return file.error() == QFile::NoError;
}

struct Run {
    double seconds = -1;
    double cpuSeconds = -1; // user and system: on a loaded machine, the time without the waits
    long maxRssKiB = 0;
    int status = -1;
};

// Runs argv with standard output to /dev/null; its time and its own peak memory.
Run Time(const std::vector<const char*>& argv) {
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    Run run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.seconds = timer.nsecsElapsed() / 1e9;
        run.maxRssKiB = usage.ru_maxrss;
        run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("O1234.nc"));
    if (megabytes <= 0 || !WriteProgram(dir.filePath("O1234.nc"), megabytes * 1000 * 1000)) {
        std::fprintf(stderr, "bench_check: cannot write a program of %lld MB\n", megabytes);
        return 1;
    }
    const std::vector<const char*> wc{"wc", "-l", path.constData(), nullptr};
    const std::vector<const char*> check{TARVELON_PROGRAM, "--check", path.constData(),
                                         "--control",      "fanuc",   nullptr};
    Time(wc); // into the page cache
    Run bestWc, bestCheck;
    double cpuWc = -1, cpuCheck = -1;
    for (int round = 0; round < 3; ++round) {
        const Run w = Time(wc);
        const Run c = Time(check);
        if (bestWc.seconds < 0 || w.seconds < bestWc.seconds)
            bestWc = w;
        if (bestCheck.seconds < 0 || c.seconds < bestCheck.seconds)
            bestCheck = c;
        bestCheck.maxRssKiB = std::max(bestCheck.maxRssKiB, c.maxRssKiB);
        cpuWc = cpuWc < 0 ? w.cpuSeconds : std::min(cpuWc, w.cpuSeconds);
        cpuCheck = cpuCheck < 0 ? c.cpuSeconds : std::min(cpuCheck, c.cpuSeconds);
        if (c.status != 0) {
            std::fprintf(stderr, "bench_check: the check exited with %d\n", c.status);
            return 1;
        }
    }
    std::printf("program               %lld MB\n", megabytes);
    std::printf("wc -l                 %.3f s\n", bestWc.seconds);
    std::printf("tarvelon --check      %.3f s  (%.2f x wc -l)\n", bestCheck.seconds,
                bestCheck.seconds / bestWc.seconds);
    std::printf("processor time        wc -l %.3f s, check %.3f s  (%.2f x)\n", cpuWc, cpuCheck,
                cpuCheck / cpuWc);
    std::printf("check peak RSS        %.1f MiB\n", bestCheck.maxRssKiB / 1024.0);
    return 0;
}
