// Many links side by side in one process, as a shop's service runs them: each
// on its own pseudo-terminal at 115200 baud under hardware flow control (CTS
// counts as on there), polled by its own 100 ms timer as the window polls its
// link, each sending the same binary program at once to a controller that
// reads at the line's pace in a child process of its own.
//
//   bench_links [COUNT [KIB [IDLE_SECONDS]]]    defaults: 50 links, 256 KiB each, 20 s
//
// Prints each link's pace and the slowest, the process's processor time while
// the links send (and per MiB, beside as many cats each writing the same
// bytes to a paced reader of its own) and while the same links sit idle,
// beside as many bare 100 ms timers.

#include "bench/support/PacedLine.h"
#include "platform/PosixSerialDevice.h"
#include "tests/support/Pty.h"
#include "transfer/Ligne.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

constexpr int kBaud = 115200;
constexpr double kPace = kBaud / 10.0;
// The bench's own checks run every half second, so that they cost next to
// nothing of the processor time measured.
constexpr int kCheckMs = 500;

// The machine is shared: every figure goes out with the load it was taken under.
QByteArray load() {
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ')
                                          : QByteArray("?");
}

double paceOf(const Report& r) {
    return r.last > r.first ? (r.bytes - 1) / kPace / (r.last - r.first) : 0;
}

// One line of the shop: the controller's side of its pseudo-terminal, the
// line runner on the other (its link, its poll, its live state), and how its
// send ended.
struct Line {
    Pty pty;
    TLigne ligne;
    bool ended = false;
    TIssue issue;
    Paced reader;
};

using Lines = std::vector<std::unique_ptr<Line>>;

// Opens count ports, each with its line started and its poll running; empty
// when the machine cannot give that many, after saying why.
Lines openLines(int count, const QTemporaryDir& dir) {
    Lines lines;
    for (int i = 0; i < count; ++i) {
        auto line = std::make_unique<Line>();
        if (!line->pty.isValid()) {
            std::printf("cannot open pseudo-terminal %d of %d: %s\n", i + 1, count,
                        std::strerror(errno));
            return {};
        }
        TLink& link = line->ligne.link();
        link.setOpener(&platform::PosixSerialDevice::open);
        TConfigLigne config = link.config();
        config.format = TConfigLigne::Format::Binaire;
        config.Vitesse = kBaud;
        link.setConfig(config);
        link.setLangue(1);
        link.setCheminTemp(dir.filePath(QString("Tarvel%1.tmp").arg(i)));
        if (!line->ligne.Ouvrir(line->pty.slavePath())) {
            std::printf("cannot open port %d of %d: %s\n", i + 1, count,
                        qPrintable(link.comError()));
            return {};
        }
        Line* self = line.get();
        QObject::connect(&line->ligne, &TLigne::fini, [self](const TIssue& issue) {
            self->ended = true;
            self->issue = issue;
        });
        lines.push_back(std::move(line));
    }
    return lines;
}

// Processor time of this process over seconds of its event loop, in % of a core.
double idleShare(int seconds) {
    const double cpu0 = cpuSeconds();
    QEventLoop loop; // nothing of the bench's own runs meanwhile
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return 100 * (cpuSeconds() - cpu0) / seconds;
}

void benchIdle(int count, int seconds) {
    const double links = idleShare(seconds);
    std::printf("idle: %d links, ports open, nothing sent: %.3f%% of one core over %d s "
                "(load %s)\n",
                count, links, seconds, load().constData());
    std::fflush(stdout);
}

// What the polls cost by themselves on this machine: as many 100 ms timers
// that do nothing, with no link open.
void benchTimerFloor(int count, int seconds) {
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int i = 0; i < count; ++i) {
        timers.push_back(std::make_unique<QTimer>());
        QObject::connect(timers.back().get(), &QTimer::timeout, [] {});
        timers.back()->start(100);
    }
    const double floor = idleShare(seconds);
    std::printf("idle floor: %d bare 100 ms timers: %.3f%% of one core over %d s (load %s)\n",
                count, floor, seconds, load().constData());
    std::fflush(stdout);
}

struct Figures {
    double minPace = 0;
    double cpu = 0;  // this process's, or the cats' together
    double wall = 0; // from the first send to the last byte read
    double readersCpu = 0;
    bool same = true;
};

// Starts a paced reader on every line; false when one cannot be forked, after
// stopping those that were.
bool startReaders(Lines& lines, const QByteArray& content) {
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i]->reader = pacedReader(lines[i]->pty.master(), content, kPace);
        if (lines[i]->reader.pid > 0)
            continue;
        std::printf("cannot fork reader %zu of %zu: %s\n", i + 1, lines.size(),
                    std::strerror(errno));
        for (size_t j = 0; j < i; ++j) {
            kill(lines[j]->reader.pid, SIGKILL);
            waitpid(lines[j]->reader.pid, nullptr, 0);
        }
        return false;
    }
    return true;
}

bool benchSend(Lines& lines, const QString& path, const QByteArray& content, Figures& f) {
    if (!startReaders(lines, content))
        return false;
    const double children0 = cpuSeconds(RUSAGE_CHILDREN);
    const double cpu0 = cpuSeconds();
    const double t0 = now();
    for (auto& line : lines) {
        const TDebutEnvoi start = line->ligne.Envoyer(path);
        if (start.Resultat != TDebutEnvoi::Issue::Envoi)
            qFatal("the send did not start: %s", qPrintable(start.Message));
    }
    int left = int(lines.size());
    waitUntil(
        [&] {
            for (auto& line : lines)
                if (line->reader.pid > 0 && finished(line->reader)) {
                    line->reader.pid = 0;
                    --left;
                }
            return left == 0;
        },
        int(3 * content.size() / kPace * 1000) + 60000, kCheckMs);
    f.cpu = cpuSeconds() - cpu0;
    f.wall = now() - t0;
    f.readersCpu = cpuSeconds(RUSAGE_CHILDREN) - children0;
    std::printf("sends, %zu links at %d baud, %lld KiB each (pace %.0f B/s):\n", lines.size(),
                kBaud, (long long)content.size() / 1024, kPace);
    f.minPace = 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& line = *lines[i];
        const Report r = reportOf(line.reader);
        const bool same = r.same && r.bytes == content.size();
        const double pace = paceOf(r);
        f.minPace = std::min(f.minPace, pace);
        f.same = f.same && same && line.ended && line.issue.fait();
        std::printf("  link %3zu  %.4f of pace  %s  %s\n", i + 1, pace,
                    same ? "bytes ok" : "BYTES DIFFER",
                    !line.ended ? "STILL SENDING" : qPrintable(NomResultat(line.issue.resultat)));
    }
    return true;
}

// The same bytes from cat, one per pseudo-terminal, each read by a paced
// reader, all at once: the floor for moving a file to a line, and a check
// that the readers themselves keep the pace on this machine.
Figures benchCat(int count, const QString& path, const QByteArray& content) {
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<int> slaves;
    std::vector<Paced> readers;
    for (int i = 0; i < count; ++i) {
        ptys.push_back(std::make_unique<Pty>());
        const int slave = ::open(ptys.back()->slavePath().toLocal8Bit().constData(),
                                 O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        slaves.push_back(slave);
        readers.push_back(pacedReader(ptys.back()->master(), content, kPace));
    }
    const double children0 = cpuSeconds(RUSAGE_CHILDREN);
    const double t0 = now();
    std::vector<pid_t> cats;
    for (int slave : slaves) {
        const pid_t cat = fork();
        if (cat == 0) {
            dup2(slave, STDOUT_FILENO);
            execlp("cat", "cat", qPrintable(path), static_cast<char*>(nullptr));
            _exit(127);
        }
        cats.push_back(cat);
    }
    Figures f;
    for (pid_t cat : cats) {
        rusage ru{};
        wait4(cat, nullptr, 0, &ru);
        f.cpu += cpuSecondsOf(ru);
    }
    f.minPace = 2;
    for (Paced& reader : readers) {
        while (!finished(reader))
            napUntil(now() + 0.02);
        const Report r = reportOf(reader);
        f.minPace = std::min(f.minPace, paceOf(r));
        f.same = f.same && r.same && r.bytes == content.size();
    }
    f.wall = now() - t0;
    f.readersCpu = cpuSeconds(RUSAGE_CHILDREN) - children0 - f.cpu;
    for (int slave : slaves)
        close(slave);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int count = args.value(0, "50").toInt();
    const int64_t size = args.value(1, "256").toLongLong() * 1024;
    const int idleSeconds = args.value(2, "20").toInt();

    QTemporaryDir dir;
    const QString path = dir.filePath("p.bin");
    const QByteArray content = binaryData(size);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != size)
        qFatal("cannot write %s", qPrintable(path));
    file.close();

    Figures links;
    {
        Lines lines = openLines(count, dir);
        if (lines.empty())
            return 1;
        benchIdle(count, idleSeconds);
        if (!benchSend(lines, path, content, links))
            return 1;
    }
    std::printf("  load %s\n", load().constData());
    benchTimerFloor(count, idleSeconds);
    const Figures cat = benchCat(count, path, content);
    const double mib = count * size / 1048576.0;
    std::printf("slowest link: %.4f of pace (target 0.995)  %s\n", links.minPace,
                links.same ? "every link sent whole, bytes ok" : "NOT ALL SENT WHOLE");
    std::printf("process during the sends: cpu %.2f s over %.1f s: %.2f%% of one core "
                "(target 10%%)\n",
                links.cpu, links.wall, 100 * links.cpu / links.wall);
    std::printf("cpu per MiB: links %.4f s/MiB, %d cats %.4f s/MiB (%.1fx cat)\n", links.cpu / mib,
                count, cat.cpu / mib, links.cpu / cat.cpu);
    std::printf("cats: slowest %.4f of pace  %s, over %.1f s  (load %s)\n", cat.minPace,
                cat.same ? "bytes ok" : "BYTES DIFFER", cat.wall, load().constData());
    std::printf("paced readers' own cpu: %.1f%% of one core beside the links, %.1f%% beside "
                "the cats\n",
                100 * links.readersCpu / links.wall, 100 * cat.readersCpu / cat.wall);
    return 0;
}
