// The service's figures: many services idle at once (processor time,
// private memory), many receiving at once at 115200 baud (programs stored
// whole, processor time per MiB), and when a request's answer starts.
// Prints figures; asserts nothing.
//
//   build/bench/bench_service [idle seconds, default 60]
#include "tests/support/FanucPunch.h"
#include "tests/support/PacedChild.h"
#include "tests/support/Pty.h"
#include "tests/support/ServedMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <unistd.h>

namespace {

constexpr int kServices = 100;
// The first kReceiving services take the programs and the five after them answer the requests, so
// kServices must be at least kReceiving + 5.
constexpr int kReceiving = 20;
constexpr int kProgramBytes = 100 * 1024;
// In seconds: written into each service's settings, then subtracted from each measured answer, so
// both uses must keep the same value.
constexpr double kRequestDelay = 2;

// Members are destroyed in reverse order, so the process is ended before the terminal it has open
// goes away.
struct Service {
    std::unique_ptr<Pty> pty;
    std::unique_ptr<QProcess> process;
    QString log;
    QString received;
};

// utime + stime of a process, in seconds.
double cpuOf(qint64 pid) {
    QFile file(QString("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The fields after the command's closing parenthesis, from the state on.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The state is field 3 of the stat line and index 0 here, so utime (14) and stime (15) are at
    // 11 and 12. Both count clock ticks: at 100 a second, 250 ticks make 2.5 s.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

// Pss in KiB, from smaps_rollup.
qint64 pssOf(qint64 pid) {
    // Pss divides each shared page among the processes that map it, so a hundred copies of one
    // program are not each charged for the same library pages.
    QFile file(QString("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The colon is part of the match: it keeps out the longer names, such as Pss_Anon, that the
    // kernel lists as well.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The index sets both the O number and every block's Y, so two services' programs differ and a
// program stored for the wrong service would not compare equal.
QByteArray programOf(int index, int size) {
    QByteArray text = "%\nO" + QByteArray::number(1000 + index) + "\n";
    // Whole blocks are added until at most 8 bytes are missing, then 6 bytes of ending: the result
    // is at least size - 2 and may pass size by part of a block.
    for (int n = 1; text.size() < size - 8; ++n)
        text += "N" + QByteArray::number(n) + " G01 X" + QByteArray::number(n % 997) + " Y" +
                QByteArray::number(index) + " F300\n";
    return text + "M30\n%\n";
}

bool allSaid(const std::vector<Service>& services, const QByteArray& text, int timeoutMs) {
    // One deadline covers all the services together. Waiting on them in turn loses nothing, since
    // a text already in a later log is found at once.
    QDeadlineTimer deadline(timeoutMs);
    for (const Service& s : services)
        while (!fileBytes(s.log).contains(text))
            if (deadline.hasExpired())
                return false;
            else
                QThread::msleep(20);
    return true;
}

// Taken by value, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: of 100, the 51st smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int idleSeconds = argc > 1 ? atoi(argv[1]) : 60;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Programs");
    // Index 234 gives the header O1234, the program that the requests below ask for by name.
    writeBytes(dir.filePath("Programs/O1234.iso"), programOf(234, 2000));
    // One journal for the shop's services, in the state folder systemd gives them all.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("STATE_DIRECTORY", dir.filePath("state"));
    QDir(dir.path()).mkpath("state");

    // Declared after dir, so on every return the processes are gone before their folder is
    // removed.
    std::vector<Service> services(kServices);
    for (int i = 0; i < kServices; ++i) {
        Service& s = services[i];
        s.pty = std::make_unique<Pty>();
        const QString name = QString("m%1").arg(i, 3, 10, QChar('0'));
        s.received = dir.filePath("Received/" + name);
        QDir().mkpath(s.received);
        const QString settings = dir.filePath(name + ".INI");
        writeBytes(settings, "[Com]\nBits=7\nParite=2\nNumCom=1\nVitesse=115200\n[Ports]\nCOM1=" +
                                 s.pty->slavePath().toUtf8() +
                                 "\n[Service]\nPrograms=" + dir.filePath("Programs").toUtf8() +
                                 "\nReceived=" + s.received.toUtf8() +
                                 "\nRequestDelay=" + QByteArray::number(kRequestDelay) + "\n");
        s.log = dir.filePath(name + ".log");
        s.process = std::make_unique<QProcess>();
        s.process->setProcessEnvironment(environment);
        s.process->setStandardInputFile(QProcess::nullDevice());
        s.process->setStandardOutputFile(QProcess::nullDevice());
        // The child writes its log straight to the file, so allSaid can poll it without this
        // process running an event loop.
        s.process->setStandardErrorFile(s.log);
        // Does not wait for the service to be ready: all of them start side by side, and allSaid
        // below waits for the whole set.
        s.process->start(TARVELON_PROGRAM, {"--serve", "--settings", settings});
    }
    if (!allSaid(services, "listening", 60000)) {
        std::printf("not every service started\n");
        return 1;
    }

    // Idle.
    std::vector<double> before, pss;
    // Read in the order of services, since the loop after the sleep pairs the values by index.
    for (const Service& s : services)
        before.push_back(cpuOf(s.process->processId()));
    QThread::sleep(idleSeconds);
    double idleCpu = 0;
    for (int i = 0; i < kServices; ++i) {
        idleCpu += cpuOf(services[i].process->processId()) - before[i];
        pss.push_back(pssOf(services[i].process->processId()) / 1024.0);
    }
    std::printf("%d services idle for %d s: %.3f %% of a core together\n", kServices, idleSeconds,
                100 * idleCpu / idleSeconds);
    std::printf("Pss per service: median %.2f MiB, largest %.2f MiB\n", median(pss),
                *std::max_element(pss.begin(), pss.end()));

    // Receiving at once.
    std::vector<QByteArray> programs;
    std::vector<std::unique_ptr<FanucPunch>> punches;
    double cpuBefore = 0;
    for (int i = 0; i < kReceiving; ++i)
        cpuBefore += cpuOf(services[i].process->processId());
    const double start = sim::now();
    // Every punch is created before the first is waited on, so that the transfers overlap.
    for (int i = 0; i < kReceiving; ++i) {
        programs.push_back(programOf(i, kProgramBytes));
        punches.push_back(
            std::make_unique<FanucPunch>(services[i].pty->master(), programs.back(), 115200, 11));
    }
    for (auto& punch : punches)
        punch->finish(120000);
    int whole = 0;
    // Shared by all the files: once it has run out, the remaining ones are compared without
    // further waiting, and a missing one is not counted as whole.
    QDeadlineTimer deadline(30000);
    for (int i = 0; i < kReceiving; ++i) {
        const QString stored = services[i].received + QString("/O%1.iso").arg(1000 + i);
        while (!QFile::exists(stored) && !deadline.hasExpired())
            QThread::msleep(20);
        // Stored without the punch's DC2 and DC4, which frame it on the line only.
        whole += fileBytes(stored) == programs[i];
    }
    const double seconds = sim::now() - start;
    double cpuAfter = 0;
    for (int i = 0; i < kReceiving; ++i)
        cpuAfter += cpuOf(services[i].process->processId());
    // Uses the nominal size: 20 times 100 KiB is 1.95 MiB.
    const double mib = kReceiving * double(kProgramBytes) / (1 << 20);
    std::printf("%d services receiving %d KiB each at 115200 baud at once: %d of %d stored whole "
                "in %.1f s; %.3f s of processor per MiB\n",
                kReceiving, kProgramBytes / 1024, whole, kReceiving, seconds,
                (cpuAfter - cpuBefore) / mib);

    // A request's answer: from the request's last byte to the answer's first.
    std::vector<double> lateness;
    for (int round = 0; round < 5; ++round) {
        Service& s = services[kReceiving + round];
        const QByteArray request = "\x12%\nO9999 (SEND O1234)\nM30\n%\n\x14";
        s.pty->write(request);
        const double end = sim::now();
        // Waits at most 7 s, the 2 s delay plus 5 s of margin. A round without an answer adds no
        // figure, so fewer than five may be printed.
        QByteArray answer = s.pty->read(int(kRequestDelay * 1000 + 5000));
        const double first = sim::now();
        if (answer.isEmpty())
            continue;
        // An answer starting 2.013 s after the request gives +0.013; a negative figure means it
        // came before the delay was over.
        lateness.push_back(first - end - kRequestDelay);
        // The rest of the answer, so the line is free again.
        while (!s.pty->read(300).isEmpty()) {
        }
    }
    std::printf("answer start after the request's end, minus RequestDelay=%.0f s, in 5 "
                "requests:",
                kRequestDelay);
    for (const double late : lateness)
        std::printf(" %+.3f s", late);
    std::printf("\n");

    // All are told to stop before any is waited for, so they shut down together rather than one
    // after another.
    for (Service& s : services) {
        s.process->terminate();
    }
    for (Service& s : services)
        s.process->waitForFinished(5000);
    return 0;
}
