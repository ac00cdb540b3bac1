// The simulated controllers themselves: a Fanuc-like reader counts what a
// sender puts on the line after its DC3, on a pseudo-terminal and with the
// real ser2net writing into it; a Haas-like control asks with DC1 first; a
// Fanuc-like punch frames its program with DC2 and DC4.

#include "tests/support/FanucPunch.h"
#include "tests/support/FanucReader.h"
#include "tests/support/HaasController.h"
#include "tests/support/PacedChild.h"
#include "tests/support/Pty.h"
#include "tests/support/Ser2net.h"
#include "tests/support/TestMain.h"

#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char kDc1 = 0x11;
constexpr char kDc3 = 0x13;

// A descriptor closed when the test ends, however it ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The program's end of the pseudo-terminal, set up as a serial port is.
int openRawSlave(const Pty& pty) {
    const int fd = ::open(pty.slavePath().toLocal8Bit().constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

int connectTo(const QString& url) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(QUrl(url).port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// What came back from the other side: waits up to firstMs for something,
// then takes what is there.
QByteArray drainCodes(int fd, int firstMs) {
    QByteArray codes;
    char c[256];
    pollfd pfd{fd, POLLIN, 0};
    for (int wait = firstMs; ::poll(&pfd, 1, wait) > 0 && (pfd.revents & POLLIN); wait = 0) {
        const ssize_t n = ::read(fd, c, sizeof c);
        if (n <= 0)
            break;
        codes.append(c, n);
    }
    return codes;
}

// A sender at the line's pace that keeps two characters at most on their
// way to the reader, as a UART with a two-byte FIFO: it writes only while
// the pseudo-terminal's master holds fewer. When it obeys, it stops at DC3
// until DC1. Returns the codes it received.
QByteArray sendPaced(int fd, int master, const QByteArray& data, double pace, bool obeys) {
    QByteArray codes;
    bool stopped = false;
    const double deadline = sim::now() + 30;
    double next = sim::now();
    for (qsizetype i = 0; i < data.size() && sim::now() < deadline;) {
        for (char c : drainCodes(fd, 0)) {
            codes += c;
            stopped = c == kDc3 ? true : c == kDc1 ? false : stopped;
        }
        int waiting = 0;
        ::ioctl(master, FIONREAD, &waiting);
        const double t = sim::now();
        const qsizetype due = std::min<qsizetype>(
            {2 - qsizetype(waiting), 1 + qsizetype((t - next) * pace), data.size() - i});
        if ((obeys && stopped) || due <= 0) {
            sim::napUntil(std::min(next, t + 0.25 / pace));
            continue;
        }
        const ssize_t n = ::write(fd, data.constData() + i, size_t(due));
        if (n > 0) {
            i += n;
            // A sender held up does not make up for it in a burst.
            next = std::max(next + n / pace, t - 1 / pace);
        }
    }
    return codes;
}

// The reader's codes as the sender received them, every DC3 answered by a
// DC1 before the next one.
void verifyCodes(const QByteArray& codes, const FanucReader::Figures& f) {
    QCOMPARE(codes.count(kDc3), qsizetype(f.pauses));
    QCOMPARE(codes.count(kDc1), qsizetype(f.dc1Sent));
    QVERIFY2(QByteArray(codes).replace("\x13\x11", "").replace("\x13", "").isEmpty(),
             codes.toHex().constData());
}

} // namespace

class TestControllers : public QObject {
    Q_OBJECT

    // Small marks and a slow run, so that a sender held up by a loaded
    // machine still fills the buffer: a pause every 64 bytes at full pace,
    // each a tenth of a second at 19200.
    static FanucReader::Settings smallReader(int baud, int64_t expected) {
        FanucReader::Settings s;
        s.baud = baud;
        s.bitsPerCharacter = 10;
        s.capacity = 128;
        s.highWater = 64;
        s.lowWater = 16;
        s.runShare = 0.25;
        s.expected = expected;
        s.silence = 5;
        return s;
    }

private slots:
    void readerCountsBytesAfterDc3_data() {
        QTest::addColumn<bool>("obeys");
        QTest::newRow("sender stops at DC3") << true;
        QTest::newRow("sender ignores DC3") << false;
    }

    // The reader's pauses, its count of bytes after each DC3 and its alarm,
    // against senders that stop at once and that never stop.
    void readerCountsBytesAfterDc3() {
        QFETCH(bool, obeys);
        Pty pty;
        Fd slave{openRawSlave(pty)};
        QVERIFY(slave.fd >= 0);
        const QByteArray data = programText(1024);
        FanucReader reader(pty.master(), smallReader(19200, data.size()));
        QByteArray codes = sendPaced(slave.fd, pty.master(), data, 1920, obeys);
        QVERIFY(reader.finish(10000));
        codes += drainCodes(slave.fd, 100);
        const FanucReader::Figures& f = reader.figures();
        QVERIFY(f.complete);
        QCOMPARE(reader.received(), data);
        QCOMPARE(f.bytes, data.size());
        verifyCodes(codes, f);
        if (obeys) {
            QVERIFY2(f.pauses >= 2, "the buffer filled again after a DC1");
            QVERIFY2(f.worstAfterDc3 <= FanucReader::kAllowedAfterDc3,
                     qPrintable(QString::number(f.worstAfterDc3)));
            QVERIFY(!f.alarm087);
        } else {
            QVERIFY(f.pauses >= 1);
            QVERIFY(f.worstAfterDc3 > FanucReader::kAllowedAfterDc3);
            QVERIFY(f.alarm087);
        }
    }

    // ser2net between the sender and the pseudo-terminal: what it writes is
    // read at the line's pace and the reader's codes reach the sender.
    void readerBehindSer2net() {
        if (!Ser2net::installed())
            QSKIP("ser2net is not installed (scripts/deps.sh installs it)");
        Pty pty;
        Ser2net ser2net(pty, Ser2net::Protocol::Tcp);
        QVERIFY2(ser2net.isRunning(), qPrintable(ser2net.error()));
        Fd socket{connectTo(ser2net.url())};
        QVERIFY(socket.fd >= 0);
        const QByteArray data = programText(512);
        FanucReader reader(pty.master(), smallReader(9600, data.size()));
        QByteArray codes = sendPaced(socket.fd, pty.master(), data, 960, true);
        QVERIFY(reader.finish(10000));
        codes += drainCodes(socket.fd, 200);
        const FanucReader::Figures& f = reader.figures();
        QVERIFY(f.complete);
        QCOMPARE(reader.received(), data);
        QVERIFY(f.pauses >= 2);
        verifyCodes(codes, f);
    }

    // A Haas-like control asks for the program with one DC1, sent once the
    // port is open and set up, and never pauses the sender.
    void haasAsksWithDc1First() {
        Pty pty;
        const QByteArray data = programText(1024);
        HaasController haas(pty.master(), {38400, 10, data.size(), 5});
        Fd slave{openRawSlave(pty)};
        QVERIFY(slave.fd >= 0);
        const QByteArray asked = drainCodes(slave.fd, 2000);
        QCOMPARE(asked, QByteArray(1, kDc1));
        const QByteArray codes = sendPaced(slave.fd, pty.master(), data, 3840, true);
        QVERIFY(haas.finish(10000));
        QVERIFY(haas.figures().complete);
        QCOMPARE(haas.received(), data);
        QCOMPARE(haas.figures().pauses, 0);
        QCOMPARE(codes + drainCodes(slave.fd, 100), QByteArray());
    }

    // A Fanuc-like punch sends DC2, the program, DC4 and nothing else.
    void punchFramesWithDc2AndDc4() {
        Pty pty;
        Fd slave{openRawSlave(pty)};
        QVERIFY(slave.fd >= 0);
        const QByteArray data = programText(1024);
        FanucPunch punch(pty.master(), data, 38400);
        QByteArray got;
        const double deadline = sim::now() + 10;
        while (got.size() < data.size() + 2 && sim::now() < deadline)
            got += drainCodes(slave.fd, 100);
        QVERIFY(punch.finish(10000));
        got += drainCodes(slave.fd, 100);
        QCOMPARE(got, '\x12' + data + '\x14');
        QVERIFY(punch.figures().complete);
        QCOMPARE(punch.figures().bytes, data.size() + 2);
    }
};

TARVELON_TEST_MAIN(TestControllers)
#include "test_controllers.moc"
