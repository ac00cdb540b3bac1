// A binary send through the real ser2net to a pseudo-terminal whose other
// side reads at the pace of a real line (baud / 10 bytes a second): how close
// the send keeps to that pace, and how long after the last byte arrived the
// program says "Fin de Transfert !".
//
//   bench_network_line [rfc2217|tcp] [BAUD] [KIB]    default: rfc2217 115200 1024
//
// The paced reader runs in a child process so that its sleeps never hold up
// the program's event loop.

#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/Ser2net.h"
#include "widgets/Application.h"

#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void napUntil(double t) {
    const double left = t - now();
    if (left <= 0)
        return;
    timespec ts{static_cast<time_t>(left), static_cast<long>((left - time_t(left)) * 1e9)};
    nanosleep(&ts, nullptr);
}

struct Report {
    int64_t bytes = 0;
    double first = 0;
    double last = 0;
    int same = 0;
};

// Reads expected.size() bytes from fd no faster than pace, from the first
// byte on, in a child; the report comes back through the returned pipe.
pid_t pacedReader(int fd, const QByteArray& expected, double pace, int& result) {
    int fds[2];
    if (pipe(fds) != 0)
        qFatal("pipe");
    const pid_t pid = fork();
    if (pid != 0) {
        close(fds[1]);
        result = fds[0];
        return pid;
    }
    close(fds[0]);
    Report r;
    r.same = 1;
    static char buffer[65536];
    const int64_t size = expected.size();
    double lastProgress = now();
    while (r.bytes < size && now() - lastProgress < 60) {
        const int64_t allowed =
            r.bytes == 0 ? 1 : std::min<int64_t>(size, 1 + int64_t(pace * (now() - r.first)));
        if (r.bytes >= allowed) {
            napUntil(r.first + double(r.bytes) / pace);
            continue;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0 || !(pfd.revents & POLLIN)) {
            napUntil(now() + 0.001); // the slave side not open yet reads as a hang-up
            continue;
        }
        const ssize_t n = read(fd, buffer, std::min<int64_t>(allowed - r.bytes, sizeof buffer));
        if (n <= 0)
            continue;
        const double t = now();
        if (r.bytes == 0)
            r.first = t;
        if (memcmp(buffer, expected.constData() + r.bytes, n) != 0)
            r.same = 0;
        r.bytes += n;
        r.last = lastProgress = t;
    }
    if (write(fds[1], &r, sizeof r) != sizeof r)
        _exit(1);
    _exit(0);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(5);
    if (!condition())
        loop.exec();
    return condition();
}

QByteArray binaryData(int64_t size) {
    QByteArray bytes(size, 0);
    uint32_t x = 12345;
    for (int64_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[qsizetype(i)] = char(x >> 24);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::TApplication app(argc, argv);
    const bool raw = argc > 1 && std::strcmp(argv[1], "tcp") == 0;
    const int baud = argc > 2 ? std::atoi(argv[2]) : 115200;
    const int64_t size = (argc > 3 ? std::atoll(argv[3]) : 1024) * 1024;
    const double pace = baud / 10.0;

    Pty pty;
    Ser2net ser2net(pty, raw ? Ser2net::Protocol::Tcp : Ser2net::Protocol::Rfc2217);
    if (!ser2net.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(ser2net.error()));
        return 1;
    }
    Program program;
    Program::writeSettings(
        QString("[Com]\nLangue=1\nBits=8\nParite=0\nVitesse=%1\n[Ports]\nCOM1=%2\n")
            .arg(baud)
            .arg(ser2net.url())
            .toUtf8());
    program.start(&platform::OpenSerialDevice);

    const QByteArray content = binaryData(size);
    const QString path = program.path("p.bin");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != size)
        qFatal("cannot write %s", qPrintable(path));
    file.close();

    double announced = 0;
    QObject::connect(&program.form()->Link, &TLink::statusText, [&](const QString& text) {
        if (announced == 0 && text == "Fin de Transfert !")
            announced = now();
    });
    int result = -1;
    const pid_t reader = pacedReader(pty.master(), content, pace, result);
    {
        ModalDriver driver;
        driver.expect(ModalDriver::chooseFile(path));
        program.control<QPushButton>("Envoyer")->click();
    }
    waitUntil([&] { return announced != 0 && waitpid(reader, nullptr, WNOHANG) == reader; },
              int(3 * size / pace * 1000) + 60000);
    Report r;
    if (read(result, &r, sizeof r) != sizeof r)
        r = Report{};

    const int64_t bound = program.form()->Link.FileSortie();
    std::printf("%s through ser2net, %d baud, %lld bytes, reader at %.0f B/s\n",
                raw ? "raw TCP" : "RFC 2217", baud, static_cast<long long>(size), pace);
    std::printf("  arrived whole and in order: %s (%lld bytes)\n",
                r.same && r.bytes == size ? "yes" : "NO", static_cast<long long>(r.bytes));
    std::printf("  pace kept: %.4f of the line's (%.2f s for %.2f s of line time)\n",
                r.last > r.first ? (r.bytes - 1) / pace / (r.last - r.first) : 0.0,
                r.last - r.first, (r.bytes - 1) / pace);
    std::printf("  \"Fin de Transfert !\" %.3f s after the last byte arrived "
                "(bound: one tick 0.100 s + %lld bytes in flight = %.3f s)\n",
                announced - r.last, static_cast<long long>(bound), 0.1 + bound / pace);
    return r.same && r.bytes == size ? 0 : 1;
}
