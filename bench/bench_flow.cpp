// Software flow control against a Fanuc-like reader: the command line sends
// an ISO program (7E2) to a reader that takes it at the line's pace, runs it
// more slowly and pauses the sender with DC3/DC1, on a pseudo-terminal and
// behind ser2net (RFC 2217).
//
//   bench_flow [--flow xonxoff|rtscts|none] [--wait-xon] [--chardelay] [KIB [SPEED...]]
//
// Defaults: XON/XOFF, 32 KiB, 4800 9600 19200 38400 115200. With --wait-xon
// the reader asks for the program with DC1 and the program waits for it.
// ser2net runs without its character delay, as the README advises for
// XON/XOFF lines; --chardelay keeps ser2net's default to show why.
//
// For each speed and line: the pauses, the worst count of bytes taken after
// a DC3 (a control allows 10, else alarm 087), whether the bytes that came
// were the file's and the program said the send completed; the pace of the
// same send to a reader that never pauses it (bytes a second over the
// line's); the median time from the reader's DC1 to the next byte.
// The reader runs in a child process and the program in another.

#include "tests/support/FanucReader.h"
#include "tests/support/Pty.h"
#include "tests/support/Ser2net.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// 7E2, as a Fanuc-like control is usually set: 1 + 7 + 1 + 2 bits.
constexpr int kBitsPerCharacter = 11;
// A buffer mark no send of this bench reaches.
constexpr int64_t kNever = int64_t(1) << 50;

struct Options {
    QString flow = "xonxoff";
    bool waitXon = false;
    bool charDelay = false;
    int64_t kib = 32;
    std::vector<int> speeds{4800, 9600, 19200, 38400, 115200};
};

struct Outcome {
    FanucReader::Figures figures;
    bool same = false;
    bool exitOk = false;
};

// Runs the program to the end of the send; its exit status says whether the
// send completed.
bool runProgram(const QStringList& arguments) {
    std::vector<QByteArray> bytes{TARVELON_PROGRAM};
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Outcome send(const Options& o, int baud, bool viaSer2net, bool pauses) {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.iso");
    const QByteArray content = programText(o.kib * 1024);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();

    Pty pty;
    std::optional<Ser2net> ser2net;
    if (viaSer2net) {
        ser2net.emplace(pty, Ser2net::Protocol::Rfc2217,
                        o.charDelay ? Ser2net::CharDelay::Default : Ser2net::CharDelay::Off);
        if (!ser2net->isRunning())
            qFatal("%s", qPrintable(ser2net->error()));
    }
    FanucReader::Settings s;
    s.baud = baud;
    s.bitsPerCharacter = kBitsPerCharacter;
    if (!pauses)
        s.capacity = s.highWater = s.lowWater = kNever;
    s.expected = content.size(); // the program's closing DC3 is not the file's
    s.firstByteTimeout = 30;
    s.silence = 10;
    s.askWithDc1 = o.waitXon;
    FanucReader reader(pty.master(), s);

    QStringList arguments{"--send",      path,
                          "--port",      viaSer2net ? ser2net->url() : pty.slavePath(),
                          "--speed",     QString::number(baud),
                          "--format",    "iso",
                          "--flow",      o.flow,
                          "--stop-bits", "2",
                          "--settings",  dir.filePath("tarvelon.INI")};
    if (o.waitXon)
        arguments << "--wait-xon";
    Outcome out;
    out.exitOk = runProgram(arguments);
    // A program that failed sent what it sent: the reader is not waited for.
    const double pace = double(baud) / kBitsPerCharacter;
    const int timeoutMs = out.exitOk ? int(content.size() / (pace * s.runShare) * 1000) + 60000
                                     : int(s.silence * 1000) + 1000;
    if (!reader.finish(timeoutMs))
        std::fprintf(stderr, "the reader did not report\n");
    out.figures = reader.figures();
    out.same = reader.received() == content;
    return out;
}

Options parse(const QStringList& args) {
    Options o;
    std::vector<int> speeds;
    bool sized = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--flow" && i + 1 < args.size()) {
            o.flow = args[++i];
        } else if (args[i] == "--wait-xon") {
            o.waitXon = true;
        } else if (args[i] == "--chardelay") {
            o.charDelay = true;
        } else if (!sized) {
            o.kib = args[i].toLongLong();
            sized = true;
        } else {
            speeds.push_back(args[i].toInt());
        }
    }
    if (!speeds.empty())
        o.speeds = speeds;
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments().mid(1));
    if (!Ser2net::installed())
        std::printf("ser2net is not installed (scripts/deps.sh installs it): pty only\n");
    std::printf(
        "send of %lld KiB ISO 7E2, --flow %s%s, to a Fanuc-like reader: buffer %lld, "
        "DC3 at %lld, DC1 at %lld, runs at %.0f%% of the line's pace; ser2net chardelay %s\n",
        (long long)o.kib, qPrintable(o.flow), o.waitXon ? " --wait-xon" : "",
        (long long)FanucReader::Settings{}.capacity, (long long)FanucReader::Settings{}.highWater,
        (long long)FanucReader::Settings{}.lowWater, 100 * FanucReader::Settings{}.runShare,
        o.charDelay ? "on" : "off");
    std::printf("%-8s %6s | %6s %11s %5s %5s %4s | %10s %5s %4s | %10s\n", "line", "baud", "pauses",
                "after DC3", "alarm", "bytes", "exit", "free pace", "bytes", "exit", "resume ms");
    std::fflush(stdout);
    for (int baud : o.speeds) {
        for (bool viaSer2net : {false, true}) {
            if (viaSer2net && !Ser2net::installed())
                continue;
            const Outcome paused = send(o, baud, viaSer2net, true);
            const Outcome free = send(o, baud, viaSer2net, false);
            const FanucReader::Figures& p = paused.figures;
            const FanucReader::Figures& f = free.figures;
            const double pace = double(baud) / kBitsPerCharacter;
            const double freePace =
                f.lastByte > f.firstByte ? (f.bytes - 1) / (f.lastByte - f.firstByte) / pace : 0;
            std::printf("%-8s %6d | %6d %11lld %5s %5s %4s | %10.4f %5s %4s | %10.2f\n",
                        viaSer2net ? "ser2net" : "pty", baud, p.pauses, (long long)p.worstAfterDc3,
                        p.alarm087 ? "087" : "no", paused.same ? "ok" : "DIFF",
                        paused.exitOk ? "0" : "FAIL", freePace, free.same ? "ok" : "DIFF",
                        free.exitOk ? "0" : "FAIL", 1000 * p.medianResume);
            std::fflush(stdout);
        }
    }
    return 0;
}
