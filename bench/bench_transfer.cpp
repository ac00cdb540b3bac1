// Throughput and processor use of the transfer engine on a pseudo-terminal
// whose other side plays a controller that reads (or punches) at the pace of
// a real line: baud / 10 bytes a second.
//
//   bench_transfer                       everything, 1 MiB at 9600, 38400, 115200
//   bench_transfer send BAUD [KIB]       ISO and binary send from the window and from
//                                        the command line, and cat, at one speed
//   bench_transfer window BAUD [KIB]     the window's ISO send, shown and out of view, beside a
//                                        bare 100 ms timer alone
//   bench_transfer receive BAUD [KIB]    a binary reception punched at that pace
//   bench_transfer idle                  processor use of a send that cannot send
//   bench_transfer uart [SECONDS]        a simulated 16550 at 115200 while the link's
//                                        thread is blocked 250 ms once a second
//   bench_transfer busy BAUD [KIB]       send, with two busy-loop processes beside it
//
// The paced controller runs in a child process, so the processor time of this
// process is the program's own.

#include "bench/support/PacedLine.h"
#include "platform/PosixSerialDevice.h"
#include "tests/support/Engine.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "widgets/Application.h"

#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

// The bench's own checks run every half second, so that they cost next to
// nothing of the processor time measured.
constexpr int kCheckMs = 500;

QByteArray programText(int64_t size) {
    QByteArray bytes;
    bytes.reserve(size);
    for (int line = 0; bytes.size() < size; ++line)
        bytes += QByteArray("N") + QByteArray::number(line * 10) + " G01 X12.500 Y-3.250 F200\n";
    bytes.truncate(size);
    return bytes;
}

void startOnPty(Program& program, const Pty& pty, int bits, int baud = 9600) {
    Program::writeSettings(
        QString("[Com]\nVitesse=%1\nLangue=1\nBits=%2\nParite=%3\n[Ports]\nCOM1=%4\n")
            .arg(baud)
            .arg(bits)
            .arg(bits == 7 ? 2 : 0)
            .arg(pty.slavePath())
            .toUtf8());
    program.start(&platform::PosixSerialDevice::open);
}

void chooseAndSend(Program& program, const QString& path) {
    ModalDriver driver; // gone again before anything is measured
    driver.expect(ModalDriver::chooseFile(path));
    program.control<QPushButton>("Envoyer")->click();
}

struct SendFigures {
    double ratio = 0;
    double cpuPerMiB = 0;
    bool same = false;
};

// Writes a program of size bytes at path (ISO text or binary data, by bits)
// and returns what the line must carry for it: in ISO, the closing DC3
// after the text.
QByteArray writeSendFile(const QString& path, int bits, int64_t size) {
    const QByteArray content = bits == 7 ? programText(size) : binaryData(size);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != size)
        qFatal("cannot write %s", qPrintable(path));
    return bits == 7 ? content + '\x13' : content;
}

SendFigures figuresOf(const Report& r, const QByteArray& line, double pace, double cpu,
                      int64_t size) {
    SendFigures f;
    f.same = r.same && r.bytes == line.size();
    f.ratio = r.last > r.first ? (r.bytes - 1) / pace / (r.last - r.first) : 0;
    f.cpuPerMiB = cpu / (size / 1048576.0);
    return f;
}

// hidden: the window out of view once the send has started, as a minimised one, which draws
// nothing: what the line's runner costs without the drawing.
SendFigures sendWithProgram(int bits, int baud, int64_t size, bool hidden = false) {
    const double pace = baud / 10.0;
    Pty pty;
    Program program;
    startOnPty(program, pty, bits, baud);
    const QString path = program.path(bits == 7 ? "p.iso" : "p.bin");
    const QByteArray line = writeSendFile(path, bits, size);

    Paced reader = pacedReader(pty.master(), line, pace);
    chooseAndSend(program, path); // the file dialog is no part of the send's cost
    if (hidden)
        program.form()->hide();
    const double cpu0 = cpuSeconds();
    waitUntil([&] { return finished(reader); }, int(3 * size / pace * 1000) + 60000, kCheckMs);
    const double cpu = cpuSeconds() - cpu0;
    return figuresOf(reportOf(reader), line, pace, cpu, size);
}

// The same send from the command line: the program in a process of its own,
// whose processor time is then all its own.
SendFigures sendWithCommandLine(int bits, int baud, int64_t size) {
    const double pace = baud / 10.0;
    Pty pty;
    QTemporaryDir dir;
    const QString path = dir.filePath(bits == 7 ? "p.iso" : "p.bin");
    const QByteArray line = writeSendFile(path, bits, size);

    Paced reader = pacedReader(pty.master(), line, pace);
    const QByteArray arguments[] = {TARVELON_PROGRAM,
                                    "--send",
                                    path.toLocal8Bit(),
                                    "--port",
                                    pty.slavePath().toLocal8Bit(),
                                    "--speed",
                                    QByteArray::number(baud),
                                    "--format",
                                    bits == 7 ? "iso" : "bin",
                                    "--settings",
                                    dir.filePath("tarvelon.INI").toLocal8Bit()};
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t program = fork();
    if (program == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    rusage ru{};
    int status = 0;
    wait4(program, &status, 0, &ru);
    while (!finished(reader))
        napUntil(now() + 0.02);
    SendFigures f = figuresOf(reportOf(reader), line, pace, cpuSecondsOf(ru), size);
    f.same = f.same && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

SendFigures sendWithCat(int baud, int64_t size) {
    const double pace = baud / 10.0;
    Pty pty;
    const int slave = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    const QByteArray content = binaryData(size);
    char path[] = "/tmp/bench_transfer_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, content.constData(), size) != size)
        qFatal("cannot write %s", path);
    close(fd);

    Paced reader = pacedReader(pty.master(), content, pace);
    const pid_t cat = fork();
    if (cat == 0) {
        dup2(slave, STDOUT_FILENO);
        execlp("cat", "cat", path, static_cast<char*>(nullptr));
        _exit(127);
    }
    rusage ru{};
    wait4(cat, nullptr, 0, &ru);
    while (!finished(reader))
        napUntil(now() + 0.02);
    unlink(path);
    close(slave);
    return figuresOf(reportOf(reader), content, pace, cpuSecondsOf(ru), size);
}

// Processes that only burn a core each, so the program competes for the
// processor as it would beside a compilation.
std::vector<pid_t> busyLoops(int count) {
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile uint64_t n = 0;
            for (;;)
                n = n + 1;
        }
        pids.push_back(pid);
    }
    return pids;
}

void stopAll(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// What the window's 100 ms poll costs by itself, with nothing to do: a Qt
// timer of that period in this process, for as long as a MiB takes at baud.
double pollFloorPerMiB(int baud) {
    const double seconds = 10;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&ticks] { ++ticks; });
    poll.start(100);
    const double cpu0 = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpuSeconds() - cpu0;
    return cpu / seconds * (1048576.0 / (baud / 10.0));
}

void printSend(const char* what, const SendFigures& f, const SendFigures& cat) {
    std::printf("  %-18s %.4f of pace  %s  cpu %.3f s/MiB  (%.2fx cat)\n", what, f.ratio,
                f.same ? "bytes ok" : "BYTES DIFFER", f.cpuPerMiB, f.cpuPerMiB / cat.cpuPerMiB);
}

// The window's send and its poll alone: the two figures to hold side by side, quickly; and the
// same send with the window out of view, which tells the drawing from the rest.
void benchWindow(int baud, int64_t kib) {
    const SendFigures iso = sendWithProgram(7, baud, kib * 1024);
    const SendFigures hidden = sendWithProgram(7, baud, kib * 1024, true);
    const double floor = pollFloorPerMiB(baud);
    std::printf("window ISO %d baud, %lld KiB: %s, cpu %.3f s/MiB (%.2fx a 100 ms Qt timer alone, "
                "%.3f s/MiB)\n",
                baud, (long long)kib, iso.same ? "bytes ok" : "BYTES DIFFER", iso.cpuPerMiB,
                iso.cpuPerMiB / floor, floor);
    std::printf("the same, the window out of view: %s, cpu %.3f s/MiB (%.2fx the timer)\n",
                hidden.same ? "bytes ok" : "BYTES DIFFER", hidden.cpuPerMiB,
                hidden.cpuPerMiB / floor);
}

void benchSend(int baud, int64_t kib, int busy = 0) {
    const std::vector<pid_t> loops = busyLoops(busy);
    const int64_t size = kib * 1024;
    const SendFigures iso = sendWithProgram(7, baud, size);
    const SendFigures bin = sendWithProgram(8, baud, size);
    const SendFigures isoLine = sendWithCommandLine(7, baud, size);
    const SendFigures binLine = sendWithCommandLine(8, baud, size);
    const SendFigures cat = sendWithCat(baud, size);
    stopAll(loops);
    std::printf("send %6d baud, %lld KiB (pace %.0f B/s)%s:\n", baud, (long long)kib, baud / 10.0,
                busy ? ", two busy loops beside it" : "");
    printSend("window ISO", iso, cat);
    printSend("window binary", bin, cat);
    printSend("command line ISO", isoLine, cat);
    printSend("command line bin", binLine, cat);
    printSend("cat", cat, cat);
    if (!busy) {
        const double floor = pollFloorPerMiB(baud);
        std::printf("  a 100 ms Qt timer alone, as the window's poll: cpu %.3f s/MiB (%.2fx cat)\n",
                    floor, floor / cat.cpuPerMiB);
    }
    std::fflush(stdout);
}

void benchReceive(int baud, int64_t kib) {
    const int64_t size = kib * 1024;
    const double pace = baud / 10.0;
    Pty pty;
    Program program;
    startOnPty(program, pty, 8);
    TForm1* form = program.form();
    {
        ModalDriver driver;
        driver.expect(ModalDriver::press("Yes"));
        program.control<QPushButton>("Recevoir")->click();
    }
    const QByteArray data = binaryData(size);
    Paced writer = pacedWriter(pty.master(), data, pace);
    const double cpu0 = cpuSeconds();
    waitUntil([&] { return form->Link.avancement().faits >= size; },
              int(3 * size / pace * 1000) + 60000, kCheckMs);
    const double stored = now();
    const double cpu = cpuSeconds() - cpu0;
    while (!finished(writer))
        napUntil(now() + 0.02);
    const Report w = reportOf(writer);
    {
        ModalDriver driver;
        driver.expect(ModalDriver::cancel()); // the save dialog
        program.control<QPushButton>("BtnAnnuler")->click();
    }
    QFile temp(form->Link.fichierTemp());
    const bool same = temp.open(QIODevice::ReadOnly) && temp.readAll() == data;
    std::printf("receive %6d baud, %lld KiB: %.4f of pace  %s  cpu %.3f s/MiB\n", baud,
                (long long)kib, (size - 1) / pace / (stored - w.first),
                same ? "every byte stored, in order" : "STORED BYTES DIFFER",
                cpu / (size / 1048576.0));
    std::fflush(stdout);
}

void reportIdle(const char* what, double seconds) {
    const double cpu0 = cpuSeconds();
    QEventLoop loop; // nothing of the bench's own runs meanwhile
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpuSeconds() - cpu0;
    std::printf("idle send, %s: %.2f%% of one core over %.0f s\n", what, 100 * cpu / seconds,
                seconds);
    std::fflush(stdout);
}

void benchIdle() {
    {
        Pty pty;
        Program program;
        startOnPty(program, pty, 8);
        reportIdle("none running (reference)", 10);
    }
    {
        SimulatedPort port;
        port.cts = false;
        Program::writeSettings("[Com]\nLangue=1\nBits=8\nParite=0\n");
        Program program;
        program.start(port.opener());
        const QString path = program.path("p.bin");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(binaryData(1 << 20)) != (1 << 20))
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        chooseAndSend(program, path);
        reportIdle("CTS off", 10);
    }
    {
        Pty pty; // nobody reads the other side
        Program program;
        startOnPty(program, pty, 8);
        const QString path = program.path("p.bin");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(binaryData(1 << 20)) != (1 << 20))
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        chooseAndSend(program, path);
        const TForm1* form = program.form();
        // Until the pseudo-terminal's buffer is full and the line refuses bytes.
        int64_t taken = -1;
        int still = 0;
        waitUntil(
            [&] {
                const int64_t now = form->Link.avancement().faits;
                still = now == taken ? still + 1 : 0;
                taken = now;
                return still >= 25; // 25 checks in a row without a byte taken
            },
            30000, kCheckMs);
        reportIdle("reader stopped", 10);
    }
}

// A 16550-like UART at 115200: the driver's buffer in front of a FIFO that
// drains at the line's pace, CTS on. The link's thread is blocked for 250 ms
// once a second, as a large file opened in the editor or a dialog would.
void benchUart(int seconds) {
    const int pace = 11520;
    SimulatedPort port;
    port.drainRate = pace;
    port.bufferSize = 4096;
    Engine engine(8, port.opener());
    engine.configure([](TConfigLigne& config) { config.Vitesse = 115200; });
    const int64_t size = int64_t(pace) * seconds;
    QTimer block;
    int blocks = 0;
    QObject::connect(&block, &QTimer::timeout, [&blocks] {
        ++blocks;
        napUntil(now() + 0.25);
    });
    block.start(1000);
    engine.send("p.bin", binaryData(size));
    engine.until([&] { return engine.link.etat() == TLink::Etat::Repos; }, (seconds + 30) * 1000);
    block.stop();
    const double lineTime = double(size) / pace;
    const bool same = port.sentBytes() == binaryData(size);
    std::printf("uart 115200, %d s of data, %d blocks of 250 ms: line busy %.2f%% of the time, "
                "longest idle gap %.1f ms, %s\n",
                seconds, blocks, 100 * lineTime / (lineTime + port.idleSeconds()),
                1000 * port.longestIdle(), same ? "bytes ok" : "BYTES DIFFER");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::TApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0, "all");
    const int baud = args.value(1, "115200").toInt();
    const int64_t kib = args.value(2, "1024").toLongLong();
    if (mode == "send") {
        benchSend(baud, kib);
    } else if (mode == "window") {
        benchWindow(baud, kib);
    } else if (mode == "receive") {
        benchReceive(baud, kib);
    } else if (mode == "idle") {
        benchIdle();
    } else if (mode == "uart") {
        benchUart(args.value(1, "30").toInt());
    } else if (mode == "busy") {
        benchSend(baud, kib, 2);
    } else {
        for (int b : {9600, 38400, 115200})
            benchSend(b, 1024);
        benchSend(115200, 1024, 2);
        benchUart(30);
        benchReceive(115200, 1024);
        benchIdle();
    }
    Program::writeSettings(QByteArray());
    return 0;
}
