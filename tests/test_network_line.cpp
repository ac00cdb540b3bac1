#include "platform/NetworkSerialDevice.h"
#include "platform/Rfc2217SerialDevice.h"
#include "platform/Telnet.h"
#include "tests/support/FakeRfc2217Server.h"
#include "tests/support/HostileServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/Ser2net.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <termios.h>

using platform::LineState;
using platform::NetworkSerialDevice;
using platform::SerialDevice;
namespace telnet = platform::telnet;

namespace {

// Holds each byte value once per repeat, 0xFF included, so the Telnet doubling is exercised too: 8
// repeats give 2048 bytes, which take 2056 on the wire.
QByteArray allByteValues(int repeats) {
    QByteArray bytes;
    for (int r = 0; r < repeats; ++r)
        for (int value = 0; value < 256; ++value)
            bytes += char(value);
    return bytes;
}

// Written apart from telnet::escape so that it can serve as the expected value for it. The
// argument is a copy because replace works in place; bytes it has inserted are not searched again,
// so one 0xFF becomes two and no more.
QByteArray doubledIac(QByteArray bytes) {
    return bytes.replace("\xff", "\xff\xff");
}

// A file that cannot be opened reads as empty, which lets a test poll for a file that is still to
// be saved. Compare with non-empty contents only, or a missing file passes for a match.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Seven bits bring even parity and the dropping of NULs with them, eight bits neither. Stop bits,
// flow control and RTS stay at the defaults of LineState; negotiatesAndSetsTheLineAtTheServer
// counts on those being one stop bit, hardware flow control and RTS low.
LineState lineOf(int32_t baud, int bits) {
    LineState state;
    state.baud = baud;
    state.dataBits = bits;
    state.evenParity = bits == 7;
    state.discardNul = bits == 7;
    return state;
}

// The longest the event loop went without turning, while it was watched:
// the window answers as long as this stays small.
class LoopWatch {
public:
    // Each 20 ms tick restarts the clock and keeps the largest gap seen. A call that blocks the
    // loop for 3 s delays the next tick by as much, so longest_ ends near 3000.
    LoopWatch() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max<int64_t>(longest_, clock_.restart()); });
        timer_.start(20);
    }
    // The time since the last tick counts as well: a stall that has just ended is seen even if the
    // timer has not fired since.
    int64_t longestMs() const { return std::max<int64_t>(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    int64_t longest_ = 0;
};

// The device the program opened last (null when that open failed): the
// network line's own state is read from it while the program holds it.
SerialDevice* lastOpened = nullptr;

// Handed to Program::start in place of the plain opener. The pointer is taken before ownership
// goes to the caller, and lastOpened owns nothing: it is not cleared when the program closes the
// device, so go through networkLine rather than use it directly.
std::unique_ptr<SerialDevice> openKeeping(const QString& path) {
    auto device = platform::OpenSerialDevice(path);
    lastOpened = device.get();
    return device;
}

// The address stands where a port path would in the settings, and they are written before the
// start so that the program opens the line from them.
void startOnNetwork(Program& program, const QString& url, int bits, int speed = 9600) {
    Program::writeSettings(lineSettings(bits, 1, url) +
                           QString("[Com]\nVitesse=%1\n").arg(speed).toUtf8());
    program.start(&openKeeping);
}

// The open check comes first because lastOpened may outlive its device. Null also comes back when
// the open device is of another kind, such as a pseudo-terminal, or when the last open failed. The
// result is for use at once, not to be kept across a close.
NetworkSerialDevice* networkLine(const Program& program) {
    return program.form()->Link.portOuvert() ? dynamic_cast<NetworkSerialDevice*>(lastOpened)
                                             : nullptr;
}

// The flow control last asked of the server with SET-CONTROL (1: none, 2:
// XON/XOFF, 3: hardware), leaving aside the RTS and DTR requests; -1: none asked.
int64_t flowAsked(const FakeRfc2217Server& server) {
    const QList<uint32_t> values = server.valuesOf(5);
    // Searched from the end because code 5 carries the RTS requests too: for the values 3, 12 the
    // last one is RTS low, and the answer is 3.
    for (qsizetype i = values.size() - 1; i >= 0; --i)
        if (values[i] >= 1 && values[i] <= 3)
            return values[i];
    return -1;
}

// Connected, and the line settings confirmed: data goes out.
bool settled(const SerialDevice& device) {
    auto* line = dynamic_cast<const platform::Rfc2217SerialDevice*>(&device);
    return line && line->isReady() && !line->awaitingAnswers();
}

// The outcomes a program's link reports, in order.
struct Issues : QObject {
    // Dereferences the form, so it is made once the program has started. Being the context object
    // of the connection, it stops listening when it is destroyed.
    explicit Issues(const Program& program) {
        connect(&program.form()->Link, &TLink::transferEnded, this,
                [this](const TIssue& issue) { list << issue; });
    }
    QList<TIssue> list;
};

// True once the flood no longer gets through: the server's bytes stop
// leaving it over several turns of the loop. False if it never stops.
bool floodStalls(const HostileServer& server) {
    // No byte count equals -1, so the first turn cannot pass for a stall; nor can a flood that has
    // not begun, since sent() must be above 0. Counts of 0, 5000, 5000 give true on the third
    // turn, and 30 turns of 100 ms allow about 3 s.
    int64_t before = -1;
    for (int turn = 0; turn < 30; ++turn) {
        QTest::qWait(100);
        if (server.sent() > 0 && server.sent() == before)
            return true;
        before = server.sent();
    }
    return false;
}

int64_t residentBytes() {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    // The kernel gives the figure in kB after the label: "VmRSS:  2048 kB" loses its first 6
    // characters, is trimmed and cut at the space, and 2048 * 1024 gives 2097152 bytes. Without
    // /proc nothing matches and the result is -1.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The speed the server gave the pseudo-terminal.
speed_t ptySpeed(const Pty& pty) {
    // On Linux the master side answers with the settings of the terminal behind it, so the slave
    // need not be opened. Zeroed first, so a failed call gives speed 0 instead of stray memory.
    termios tio{};
    ::tcgetattr(pty.master(), &tio);
    return cfgetospeed(&tio);
}

// Read through the master like the speed; a failed call gives no flags at all.
tcflag_t ptyFlags(const Pty& pty) {
    termios tio{};
    ::tcgetattr(pty.master(), &tio);
    return tio.c_cflag;
}

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data fills a table. QFETCH finds the columns by name and type, so both slots must change
// together.
class NetworkLineTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The stored settings outlast a Program, as
    // networkLineFromThePortMenu needs, so without this one test would start on the line of the
    // one before.
    void init() { Program::writeSettings({}); }

    // --- The Telnet stream ---------------------------------------------------

    void decoderTakesTheStreamCutAnywhere_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("negotiations");
        QTest::addColumn<QByteArray>("sub");
        // The literals are split after \xff because b is a hexadecimal digit and would be read as
        // part of the escape. Lengths are given by hand throughout the table: here 6 bytes on the
        // wire for 4 of data.
        QTest::newRow("data with 0xFF doubled") << QByteArray("a\xff\xff"
                                                              "b\xff\xff",
                                                              6)
                                                << QByteArray("a\xff"
                                                              "b\xff",
                                                              4)
                                                << 0 << QByteArray();
        // IAC WILL and an option number make three bytes that must vanish from the data and count
        // as one negotiation.
        QTest::newRow("negotiation between data")
            << QByteArray("x\xff\xfb\x2cy", 5) << QByteArray("xy") << 1 << QByteArray();
        // The explicit length keeps the NUL inside the array. In the run ff ff ff f0 the first two
        // are one data byte and the last two end the subnegotiation; what comes out starts with
        // the option byte and holds a single 0xFF.
        QTest::newRow("answer carrying 0xFF")
            << QByteArray("\xff\xfa\x2c\x65\x00\x01\xff\xff\xff\xf0z", 11) << QByteArray("z") << 0
            << QByteArray("\x2c\x65\x00\x01\xff", 5);
        // Two-byte commands leave no trace: 6 bytes in, "ab" out, and no negotiation counted.
        QTest::newRow("go-ahead and NOP dropped") << QByteArray("\xff\xf9"
                                                                "a\xff\xf1"
                                                                "b",
                                                                6)
                                                  << QByteArray("ab") << 0 << QByteArray();
    }

    void decoderTakesTheStreamCutAnywhere() {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, data);
        QFETCH(int, negotiations);
        QFETCH(QByteArray, sub);
        // Both ends are included, so an empty piece is fed first or last as well; a 6-byte stream
        // is tried with 7 cuts. Some cuts fall between IAC and the byte that gives it its meaning,
        // which works only if the decoder keeps its state from one feed to the next.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            platform::telnet::Decoder decoder;
            // Shared by the two feeds of one cut: feed adds to what is there, so the comparisons
            // see the sum of both pieces.
            platform::telnet::Incoming in;
            decoder.feed(stream.constData(), cut, in);
            decoder.feed(stream.constData() + cut, stream.size() - cut, in);
            QCOMPARE(in.data, data);
            QCOMPARE(int(in.negotiations.size()), negotiations);
            // front() on an empty vector is undefined, so a stream without a subnegotiation is
            // compared as an empty array.
            QCOMPARE(in.subnegotiations.empty() ? QByteArray() : in.subnegotiations.front(), sub);
        }
        // The other direction, checked on the decoded data: only 0xFF is doubled, so "xy" comes
        // back unchanged.
        QCOMPARE(platform::telnet::escape(data.constData(), data.size()), doubledIac(data));
    }

    // A subnegotiation is taken up to its cap; one byte more and the stream
    // is given up, the data after it with it.
    void decoderGivesUpOnARunawaySubnegotiation_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("broken");
        QTest::newRow("at the cap") << int(telnet::MaxSubnegotiation) << false;
        QTest::newRow("one past it") << int(telnet::MaxSubnegotiation) + 1 << true;
        QTest::newRow("never ending") << 100000 << true;
    }

    void decoderGivesUpOnARunawaySubnegotiation() {
        QFETCH(int, length);
        QFETCH(bool, broken);
        // The z bytes are the whole content, the first of them standing as the option byte, so
        // length is exactly what the cap is measured against. "cd" is a literal of its own because
        // c is a hexadecimal digit and would join the \xf0 before it.
        const QByteArray stream = "ab\xff\xfa" + QByteArray(length, 'z') + "\xff\xf0" + "cd";
        telnet::Decoder decoder;
        telnet::Incoming in;
        decoder.feed(stream.constData(), stream.size(), in);
        QCOMPARE(decoder.broken(), broken);
        // At the cap the data on both sides comes out with one subnegotiation between; one byte
        // more leaves "ab" alone and hands over no part of the subnegotiation.
        QCOMPARE(in.data, QByteArray(broken ? "ab" : "abcd"));
        QCOMPARE(in.subnegotiations.size(), size_t(broken ? 0 : 1));
        // A reset makes the broken decoder usable again. The new bytes join those already in the
        // same Incoming, giving "abef" or "abcdef", hence the look at the last two only.
        decoder.reset();
        decoder.feed("ef", 2, in);
        QCOMPARE(in.data.right(2), QByteArray("ef"));
    }

    // Streams built from random pieces (data, doubled 0xFF, negotiations,
    // subnegotiations, other commands), fed in random cuts, come out as they
    // went in; streams of random bytes rich in IAC, SB and SE never give a
    // subnegotiation past the cap nor more data than came in.
    void decoderFuzz() {
        // A fixed seed, so that with a given standard library a failing round comes back on the
        // next run.
        std::mt19937 random(2217);
        auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        auto feedInCuts = [&](telnet::Decoder& decoder, const QByteArray& stream,
                              telnet::Incoming& in) {
            for (qsizetype at = 0; at < stream.size();) {
                // A cut of 0 feeds an empty piece and leaves the position where it is, which is an
                // input to test as well; the loop ends because later picks move on. The minimum
                // keeps the last piece inside the stream.
                const qsizetype cut = std::min<qsizetype>(pick(0, 40), stream.size() - at);
                decoder.feed(stream.constData() + at, cut, in);
                at += cut;
            }
        };
        for (int round = 0; round < 2000; ++round) {
            QByteArray stream, data;
            std::vector<std::pair<uint8_t, uint8_t>> negotiations;
            std::vector<QByteArray> subs;
            const int pieces = pick(0, 60);
            for (int piece = 0; piece < pieces; ++piece) {
                switch (pick(0, 5)) {
                case 0:
                case 1: {
                    // Stops at 254: a lone 0xFF would start a command and upset the expected data,
                    // so that value is left to the next case, where it is doubled.
                    const char byte = char(pick(0, 254));
                    stream += byte;
                    data += byte;
                    break;
                }
                case 2:
                    stream += "\xff\xff";
                    data += '\xff';
                    break;
                case 3: {
                    // WILL, WONT, DO and DONT have consecutive numbers in Telnet, so the range
                    // from WILL to DONT gives those four and nothing else.
                    const auto command = uint8_t(pick(telnet::WILL, telnet::DONT));
                    const auto option = uint8_t(pick(0, 255));
                    stream += telnet::negotiation(command, option);
                    negotiations.emplace_back(command, option);
                    break;
                }
                case 4: {
                    QByteArray sub;
                    // The length runs from 0 to the cap before doubling. The cap therefore counts
                    // decoded bytes: a full one with 0xFF inside is longer than the cap on the
                    // wire and must still be taken, and an empty one must be reported too.
                    for (int i = pick(0, int(telnet::MaxSubnegotiation)); i > 0; --i)
                        sub += char(pick(0, 255));
                    stream += "\xff\xfa" + telnet::escape(sub.constData(), sub.size()) + "\xff\xf0";
                    subs.push_back(sub);
                    break;
                }
                default:
                    // NOP, data mark, break, GA and the like.
                    stream += '\xff';
                    // The range stops short of SE (240) and SB (250), which would end or open a
                    // subnegotiation and make the expected result wrong.
                    stream += char(pick(241, 249));
                    break;
                }
            }
            telnet::Decoder decoder;
            telnet::Incoming in;
            feedInCuts(decoder, stream, in);
            QCOMPARE(in.data, data);
            // Contents and order are both compared, here and for the subnegotiations.
            QVERIFY(in.negotiations == negotiations);
            QVERIFY(in.subnegotiations == subs);
            QVERIFY(!decoder.broken());
        }
        // Half the bytes below come from this list, so command sequences, whole or cut off, turn
        // up far more often than in evenly spread bytes. There is no expected output here, only
        // limits that must hold whatever comes in, and the decoder may give up on the way.
        const char rich[] = {'\xff', '\xfa', '\xf0', '\xfb', 'a', '\x00'};
        for (int round = 0; round < 500; ++round) {
            QByteArray stream;
            for (int i = pick(0, 4000); i > 0; --i)
                stream += pick(0, 1) ? rich[pick(0, 5)] : char(pick(0, 255));
            telnet::Decoder decoder;
            telnet::Incoming in;
            feedInCuts(decoder, stream, in);
            // A byte of data costs at least one byte of stream, so more out than in would mean
            // bytes were made up.
            QVERIFY(in.data.size() <= stream.size());
            for (const QByteArray& sub : in.subnegotiations)
                QVERIFY(sub.size() <= telnet::MaxSubnegotiation);
        }
    }

    void addresses_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::newRow("rfc2217") << "rfc2217://127.0.0.1:7000" << true << "127.0.0.1:7000";
        QTest::newRow("raw, host name") << "tcp://serial-box:4001" << true << "serial-box:4001";
        // The brackets stay in the name, which keeps the port apart from the colons of the
        // address.
        QTest::newRow("IPv6") << "rfc2217://[::1]:7000" << true << "[::1]:7000";
        QTest::newRow("no port") << "rfc2217://127.0.0.1" << false << "";
        // Ports end at 65535.
        QTest::newRow("port out of range") << "tcp://127.0.0.1:70000" << false << "";
        QTest::newRow("no host") << "tcp://:7000" << false << "";
        QTest::newRow("a path after it") << "tcp://h:7000/x" << false << "";
    }

    void addresses() {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        const auto address = platform::ParseNetworkAddress(path);
        QCOMPARE(address.has_value(), valid);
        if (valid)
            QCOMPARE(address->name(), name);
        // Cleared so that an EINVAL found below comes from this open and not from an earlier call.
        // The valid rows need no server, since opening returns before any connection is made.
        errno = 0;
        const std::unique_ptr<SerialDevice> device = platform::OpenSerialDevice(path);
        QCOMPARE(device != nullptr, valid);
        if (!valid)
            QCOMPARE(errno, EINVAL);
    }

    // --- The RFC 2217 client against the fake server ----------------------------

    void negotiatesAndSetsTheLineAtTheServer() {
        FakeRfc2217Server server;
        const auto device = platform::OpenSerialDevice(server.url());
        auto* line = dynamic_cast<platform::Rfc2217SerialDevice*>(device.get());
        QVERIFY(line);
        // open returns before the connection is made; settings wait for it.
        QVERIFY(!line->isReady());
        // Given before the connection exists, the settings are kept and sent once it is up. That
        // is why the list of speeds below holds 19200 alone, with no default sent ahead of it.
        QVERIFY(device->setState(lineOf(19200, 7)));
        QTRY_VERIFY(line->isReady());
        QVERIFY(server.binaryAgreed());
        // The codes are those of RFC 2217: 1 speed, 2 data bits, 3 parity, 4 stop bits, 5 control,
        // 12 purge. Waiting for the RTS request here lets the other settings be compared below
        // without a wait.
        QTRY_COMPARE(server.last(5), int64_t(12)); // RTS low: no handshake asked yet
        QCOMPARE(server.valuesOf(1), QList<uint32_t>{19200});
        QCOMPARE(server.valuesOf(2), QList<uint32_t>{7});
        QCOMPARE(server.valuesOf(3), QList<uint32_t>{3}); // even
        QCOMPARE(server.valuesOf(4), QList<uint32_t>{1});
        QVERIFY(server.valuesOf(5).contains(3)); // hardware flow control
        // serverState holds what the server answered, not what was asked, so it can lag behind the
        // lists above.
        QTRY_COMPARE(line->serverState().baud, 19200);
        QCOMPARE(line->serverState().dataBits, 7);
        QVERIFY(line->serverState().evenParity);

        // A change from the menus goes out; RTS follows the handshake.
        LineState binary = lineOf(115200, 8);
        binary.rts = platform::RtsControl::Handshake;
        device->setState(binary);
        QTRY_COMPARE(line->serverState().baud, 115200);
        QCOMPARE(server.valuesOf(2).last(), 8u);
        QCOMPARE(server.valuesOf(3).last(), 1u);   // none
        QTRY_COMPARE(server.last(5), int64_t(11)); // RTS raised
        QVERIFY(device->failure().isEmpty());
    }

    // Software flow control is the link's own: the server is asked for none,
    // so that the controller's DC3 and DC1 come through as data.
    void stopBitsAndFlowControlAskedOfTheServer_data() {
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("control");
        // The last column is the flow control value expected at the server. Software and none both
        // give 1, so these rows cannot tell the two apart at the server.
        QTest::newRow("hardware, 1 stop bit") << int(platform::FlowControl::Hardware) << 1 << 3;
        QTest::newRow("software, 2 stop bits") << int(platform::FlowControl::Software) << 2 << 1;
        QTest::newRow("none, 2 stop bits") << int(platform::FlowControl::None) << 2 << 1;
        QTest::newRow("hardware, 2 stop bits") << int(platform::FlowControl::Hardware) << 2 << 3;
    }

    void stopBitsAndFlowControlAskedOfTheServer() {
        QFETCH(int, flow);
        QFETCH(int, stopBits);
        QFETCH(int, control);
        FakeRfc2217Server server;
        const auto device = platform::OpenSerialDevice(server.url());
        LineState state = lineOf(9600, 8);
        state.flow = platform::FlowControl(flow);
        state.stopBits = stopBits;
        QVERIFY(device->setState(state));
        QTRY_VERIFY(dynamic_cast<NetworkSerialDevice*>(device.get())->isReady());
        // The whole list is compared: the stop bits are asked once, with no other value before
        // them.
        QTRY_COMPARE(server.valuesOf(4), QList<uint32_t>{uint32_t(stopBits)});
        QTRY_COMPARE(flowAsked(server), int64_t(control));

        // Changed on the open line, it is asked again.
        state.stopBits = 3 - stopBits;
        state.flow = state.flow == platform::FlowControl::Hardware
                         ? platform::FlowControl::None
                         : platform::FlowControl::Hardware;
        QVERIFY(device->setState(state));
        QTRY_COMPARE(server.last(4), int64_t(3 - stopBits));
        QTRY_COMPARE(flowAsked(server), int64_t(4 - control));
        QVERIFY(device->failure().isEmpty());
    }

    void aSettingTheServerRefusesEndsTheLine_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<uint>("granted");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("refused");
        // Code and granted say which setting the server answers with another value: 76800 baud is
        // asked and 9600 comes back. The last column is the wording expected in the failure, which
        // names what was asked and not what was granted.
        QTest::newRow("speed") << 1 << 9600u << 1 << "76800 baud";
        QTest::newRow("two stop bits") << 4 << 1u << 2 << "two stop bits";
    }

    void aSettingTheServerRefusesEndsTheLine() {
        QFETCH(int, code);
        QFETCH(uint, granted);
        QFETCH(int, stopBits);
        QFETCH(QString, refused);
        FakeRfc2217Server server;
        // Set before the device is opened, so that the first answer is already the refusal.
        server.refusals[uint8_t(code)] = granted;
        const auto device = platform::OpenSerialDevice(server.url());
        LineState state = lineOf(76800, 8);
        state.stopBits = stopBits;
        device->setState(state);
        // The refusal comes with the server's answer, some turns of the loop later, so the write
        // is repeated until it reports the line as failed.
        QTRY_COMPARE(device->write("x", 1), int64_t(-1));
        QVERIFY2(device->failure().contains(server.name()), qPrintable(device->failure()));
        QVERIFY2(device->failure().contains(refused), qPrintable(device->failure()));
    }

    void cancelPurgesTheServersOutput() {
        FakeRfc2217Server server;
        const auto device = platform::OpenSerialDevice(server.url());
        device->setState(lineOf(600, 8));
        // Ready is not enough before a write: data goes out only once the settings are confirmed.
        QTRY_VERIFY(settled(*device));
        QCOMPARE(device->write("0123456789", 10), int64_t(10));
        // At 600 baud the line has most of a second of that to send.
        QVERIFY(device->outputQueued() > 0);
        // Purging has to act at both ends: the server is told to drop its output (value 2 of code
        // 12), and the count kept on this side goes to 0. Purging the input sends value 1 instead.
        device->purgeOutput();
        QTRY_VERIFY(server.valuesOf(12).contains(2));
        QCOMPARE(device->outputQueued(), int64_t(0));
        device->purgeInput();
        QTRY_VERIFY(server.valuesOf(12).contains(1));
    }

    void ctsComesFromTheServer_data() {
        QTest::addColumn<bool>("reports");
        QTest::newRow("server reporting its modem lines") << true;
        QTest::newRow("server that cannot see them") << false;
    }

    void ctsComesFromTheServer() {
        QFETCH(bool, reports);
        FakeRfc2217Server server;
        // Set before opening, as the client asks for the modem lines soon after it connects.
        server.reportsModemState = reports;
        const auto device = platform::OpenSerialDevice(server.url());
        device->setState(lineOf(9600, 8));
        QTRY_VERIFY(dynamic_cast<NetworkSerialDevice*>(device.get())->isReady());
        // Code 11 is the client's request to be told of modem line changes; it must have reached
        // the server before either row means anything.
        QTRY_VERIFY(server.last(11) >= 0);
        uint32_t bits = 0;
        // CTS reads as on in both rows, so that a server that cannot see it does not block
        // sending; the assumed bit tells the two apart. modemStatus fills bits first, and the &&
        // tests them only if it succeeded.
        QTRY_VERIFY(device->modemStatus(bits) && (bits & platform::ModemCtsOn) &&
                    bool(bits & platform::ModemCtsAssumed) == !reports);
        QTRY_VERIFY(settled(*device));
        server.setCts(false);
        if (reports) {
            QTRY_VERIFY(device->modemStatus(bits) && !(bits & platform::ModemCtsOn));
            // The server's line is held: nothing is taken.
            QCOMPARE(device->write("x", 1), int64_t(0));
            server.setCts(true);
            QTRY_VERIFY(device->modemStatus(bits) && (bits & platform::ModemCtsOn));
            QCOMPARE(device->write("x", 1), int64_t(1));
            QTRY_COMPARE(server.data, QByteArray("x"));
        }
    }

    void aLostLineConnectsAgainWhenATransferStarts() {
        FakeRfc2217Server server;
        const auto device = platform::OpenSerialDevice(server.url());
        auto* line = dynamic_cast<NetworkSerialDevice*>(device.get());
        QTRY_VERIFY(line->isReady());
        server.resetConnection();
        // A lost line is reported as -1, which differs from 0, a live line with nothing to read.
        QTRY_COMPARE(device->bytesWaiting(), int64_t(-1));
        // A change of settings alone does not reconnect; a transfer does.
        device->setState(lineOf(9600, 8));
        QVERIFY(!line->isReady());
        // Starts from the device's own state so that RTS alone changes: going to Handshake is what
        // a transfer does when it is armed, and it is this that makes the lost line connect again.
        LineState armed = device->state();
        armed.rts = platform::RtsControl::Handshake;
        device->setState(armed);
        QTRY_VERIFY(line->isReady());
        // Exactly one new connection, and the failure of the old one is forgotten with it.
        QCOMPARE(server.connections, 2);
        QVERIFY(device->failure().isEmpty());
        server.sendData("ok");
        QTRY_COMPARE(device->bytesWaiting(), int64_t(2));
    }

    // Each fault ends the line within 5 s, naming the server and the cause,
    // and the event loop turns throughout.
    void networkFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("connection refused") << "refused"
                                            << "refused";
        QTest::newRow("reset mid-send") << "reset"
                                        << "closed or reset";
        QTest::newRow("server silent mid-send") << "silent"
                                                << "stopped answering";
        QTest::newRow("server that does not speak RFC 2217") << "mute"
                                                             << "within 5 s";
        QTest::newRow("RFC 2217 refused") << "declines"
                                          << "refused RFC 2217";
    }

    void networkFaults() {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        FakeRfc2217Server server;
        // Set before the device is opened, so that the refusal meets the very first negotiation.
        server.refusesComPort = fault == "declines";
        QTcpServer mute;
        QString url = server.url(), name = server.name();
        // Listening gets a free port from the system; gone is destroyed at the end of this block,
        // which closes the port, and the connection is then refused. The mute server lives outside
        // the block because it has to keep listening: the connection succeeds there but nothing
        // ever answers.
        if (fault == "refused") {
            QTcpServer gone;
            gone.listen(QHostAddress::LocalHost, 0);
            name = QString("127.0.0.1:%1").arg(gone.serverPort());
            url = "rfc2217://" + name;
        } else if (fault == "mute") {
            mute.listen(QHostAddress::LocalHost, 0);
            name = QString("127.0.0.1:%1").arg(mute.serverPort());
            url = "rfc2217://" + name;
        }
        // Started ahead of the open, so that an open that blocked would be caught as well.
        LoopWatch watch;
        const auto device = platform::OpenSerialDevice(url);
        QVERIFY(device);
        device->setState(lineOf(9600, 8));
        // These two faults must strike in the middle of a send, so the line is settled and its
        // first bytes have arrived before the server acts. The other three show up while
        // connecting.
        if (fault == "reset" || fault == "silent") {
            QTRY_VERIFY(settled(*device));
            QCOMPARE(device->write("abc", 3), int64_t(3));
            QTRY_COMPARE(server.data, QByteArray("abc"));
            if (fault == "reset")
                server.resetConnection();
            else
                server.fallSilent();
        }
        // A send goes on writing meanwhile, as the pump does.
        int64_t result = 0;
        // The line's time-out is 5 s: past 7 s the fault was never noticed.
        QTRY_VERIFY_WITH_TIMEOUT((result = device->write("d", 1)) < 0, 7000);
        // Once failed, the line says so from each call. The read asks for 0 bytes and still gives
        // -1, so no buffer is needed.
        QCOMPARE(device->bytesWaiting(), int64_t(-1));
        QCOMPARE(device->read(nullptr, 0), int64_t(-1));
        QVERIFY2(device->failure().startsWith(name + ": "), qPrintable(device->failure()));
        QVERIFY2(device->failure().contains(cause), qPrintable(device->failure()));
        // A call that waited on the server would hold the loop for the whole
        // 5 s time-out; half of it tells that apart from a loaded machine.
        QVERIFY2(watch.longestMs() < 2500, qPrintable(QString::number(watch.longestMs())));
    }

    // --- Against a hostile server ---------------------------------------------

    // Like a serial port's driver, the line holds a few KiB: a flood stays in
    // the connection and TCP holds the sender back, idle or sending.
    void aFloodIsHeldBackAtWhatAPortHolds() {
        HostileServer server;
        const auto device = platform::OpenSerialDevice(server.url());
        QTRY_VERIFY(server.connected());
        // Measured with the connection up and before the flood, so that the difference is close to
        // what the flood itself costs.
        const int64_t residentBefore = residentBytes();
        server.flood();
        QVERIFY(floodStalls(server));
        QCOMPARE(device->bytesWaiting(), NetworkSerialDevice::InputLimit);

        // The write takes all 262144 bytes at once, though the input is full, and the loop then
        // carries them to the server. The flood must still be stalled afterwards: turning the loop
        // for the output must not let more input in than the limit.
        const QByteArray out = letters(256 * 1024);
        QCOMPARE(device->write(out.constData(), out.size()), int64_t(out.size()));
        QTRY_COMPARE(server.received.size(), out.size());
        QCOMPARE(server.received, out);
        QVERIFY(floodStalls(server));
        QCOMPARE(device->bytesWaiting(), NetworkSerialDevice::InputLimit);
        // The system's socket buffers take a few MiB on loopback; a line
        // that read the flood would hold it all.
        QVERIFY2(server.sent() < 64 << 20, qPrintable(QString::number(server.sent())));
        QVERIFY2(residentBytes() - residentBefore < 64 << 20,
                 qPrintable(QString::number(residentBytes() - residentBefore)));

        // What it held is dropped, and the connection fills it again.
        device->purgeInput();
        QVERIFY(device->bytesWaiting() < NetworkSerialDevice::InputLimit);
        QTRY_COMPARE(device->bytesWaiting(), NetworkSerialDevice::InputLimit);
        QVERIFY(device->failure().isEmpty());
    }

    // A subnegotiation that never ends would swallow every answer and byte
    // after it while keeping the line alive: the line fails instead, after
    // the data that came before it.
    void aRunawaySubnegotiationEndsTheLine() {
        // This server agrees to RFC 2217, so the device decodes Telnet; on a raw line these bytes
        // would be plain data.
        HostileServer server(true);
        const auto device = platform::OpenSerialDevice(server.url());
        QTRY_VERIFY(dynamic_cast<NetworkSerialDevice*>(device.get())->isReady());
        // No IAC SE follows the 1000 bytes, so the line has to fail on their length alone, without
        // waiting for an end.
        server.send("ab\xff\xfa\x2c" + QByteArray(1000, 'z'));
        QTRY_COMPARE(device->bytesWaiting(), int64_t(2));
        char got[4] = {};
        // The two good bytes are handed over although the stream behind them is already given up;
        // once they are read, the count goes straight to -1.
        QCOMPARE(device->read(got, sizeof got), int64_t(2));
        QCOMPARE(QByteArray(got, 2), QByteArray("ab"));
        QCOMPARE(device->bytesWaiting(), int64_t(-1));
        QVERIFY2(device->failure().contains("subnegotiation longer than 64 bytes"),
                 qPrintable(device->failure()));
    }

    // What came before the server hung up is read first; only then does the
    // line say it is lost. A write, which can no longer go anywhere, fails at
    // once.
    void bytesBeforeAHangUpAreReadFirst_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::addColumn<bool>("writes");
        QTest::newRow("raw tcp") << false << false;
        QTest::newRow("rfc2217") << true << false;
        QTest::newRow("raw tcp, written to") << false << true;
    }

    void bytesBeforeAHangUpAreReadFirst() {
        QFETCH(bool, rfc2217);
        QFETCH(bool, writes);
        HostileServer server(rfc2217);
        const auto device = platform::OpenSerialDevice(server.url());
        QTRY_VERIFY(dynamic_cast<NetworkSerialDevice*>(device.get())->isReady());
        // Both rows must give the same four bytes. Over RFC 2217 the 8 sent shrink to 4: the
        // doubled 0xFF counts once and the three bytes of ff fb 01 are a negotiation. On raw tcp
        // the 0xFF goes as it is.
        server.sendAndClose(rfc2217 ? QByteArray("ab\xff\xff\xff\xfb\x01z", 8) : "ab\xffz");
        QTRY_VERIFY2(device->bytesWaiting() == 4, qPrintable(device->failure()));
        // The server has already hung up, yet no failure is shown while bytes remain to be read.
        QVERIFY(device->failure().isEmpty());
        if (writes) {
            QTRY_COMPARE(device->write("x", 1), int64_t(-1));
        } else {
            char got[8] = {};
            // Read in two parts, to show that the line stays alive with a single byte left. The
            // second read has room for 5 and gets 1.
            QCOMPARE(device->read(got, 3), int64_t(3));
            QCOMPARE(device->bytesWaiting(), int64_t(1));
            QCOMPARE(device->read(got + 3, sizeof got - 3), int64_t(1));
            QCOMPARE(QByteArray(got, 4), QByteArray("ab\xffz"));
        }
        // In the row that writes, the four bytes were not read, and the count is -1 all the same:
        // a failed write ends the line for reading too.
        QTRY_COMPARE(device->bytesWaiting(), int64_t(-1));
        QCOMPARE(device->read(nullptr, 0), int64_t(-1));
        QVERIFY2(device->failure().contains("closed"), qPrintable(device->failure()));
    }

    // A reception against a flood takes it as it comes, a few KiB at a tick,
    // with TCP holding the server back meanwhile: nothing is lost, so there
    // is no overflow as on a serial port.
    void receptionAgainstAFloodIsReadAsItComes() {
        HostileServer server;
        Program program;
        ModalDriver driver;
        startOnNetwork(program, server.url(), 7);
        QTRY_VERIFY(networkLine(program) && networkLine(program)->isReady());
        server.flood();
        Issues issues(program);
        // Queued before the click, because the click itself opens the question and waits for its
        // answer.
        driver.expect(ModalDriver::press("Yes"));
        program.control<QPushButton>("Recevoir")->click();
        const TLink& link = program.form()->Link;
        // 16384 bytes, enough to need several ticks. On a line this busy the state must still be a
        // reception, with no outcome reported.
        QVERIFY(untilTick(program, [&] { return link.avancement().faits > 4 * 4096; }));
        QVERIFY(issues.list.isEmpty());
        QCOMPARE(link.etat(), TLink::Etat::Reception);
        QVERIFY(server.sent() < 64 << 20);
        // Cancelling a reception that has bytes leads to the file dialog, so what came in is kept.
        driver.expect(ModalDriver::chooseFile(program.path("flood.iso")));
        program.control<QPushButton>("BtnAnnuler")->click();
        QTRY_VERIFY(QFileInfo(program.path("flood.iso")).size() > 4 * 4096);
    }

    // A reception on a line that its server ends says the line's failure, as a send does, and
    // never that the file is empty: whether the line goes while the format question is asked
    // (nothing is armed then) or once the reception waits.
    void aLostLineIsWhatAReceptionSays_data() {
        QTest::addColumn<bool>("whileAsked");
        QTest::addColumn<QString>("after");
        QTest::newRow("while the question is asked") << true << ": the reception was not armed.";
        QTest::newRow("once armed") << false << ": reception stopped after 0 bytes received.";
    }
    void aLostLineIsWhatAReceptionSays() {
        QFETCH(bool, whileAsked);
        QFETCH(QString, after);
        HostileServer server;
        Program program;
        ModalDriver driver;
        Program::writeSettings(lineSettings(7, 2, server.url()));
        program.start(&openKeeping);
        // On a raw line the client can be ready before the server has taken the connection, and
        // the server needs one before it can close it.
        QTRY_VERIFY(networkLine(program) && networkLine(program)->isReady() && server.connected());
        Issues issues(program);
        TForm1* form = program.form();
        if (whileAsked) {
            // Runs when the question appears: the server hangs up, then Yes is pressed only after
            // the link reports its port closed. Pressing at once could arm the reception before
            // the loss is known, which is the other row.
            driver.expect([&](QWidget* question) {
                server.sendAndClose({});
                auto* poll = new QTimer(question);
                // Form and question are captured by value because the enclosing function has
                // returned by the time the timer fires. The timer belongs to the question and goes
                // with it.
                QObject::connect(poll, &QTimer::timeout, question, [form, question] {
                    if (!form->Link.portOuvert())
                        ModalDriver::press("Yes")(question);
                });
                poll->start(10);
            });
        } else {
            driver.expect(ModalDriver::press("Yes"));
        }
        // The second dialog expected, in either row, is the message about the lost line.
        driver.expect(ModalDriver::press("OK"));
        program.control<QPushButton>("Recevoir")->click();
        if (!whileAsked) {
            // The click returns with the reception waiting, so the hang-up that follows meets an
            // armed line.
            QCOMPARE(form->Link.etat(), TLink::Etat::Reception);
            server.sendAndClose({});
        }
        QVERIFY(untilTick(program, [&] { return driver.seen().size() >= 2; }));
        QTest::qWait(200); // a message that would follow comes now
        QCOMPARE(driver.seen().size(), 2);
        const QString message = driver.seen().last();
        QVERIFY2(message.startsWith("Line lost on " + server.url() + " (" + server.name() +
                                    ": the server closed") &&
                     message.endsWith(after),
                 qPrintable(message));
        // A reception that was never armed has no outcome to report; an armed one reports exactly
        // one.
        QCOMPARE(issues.list.size(), whileAsked ? 0 : 1);
        QCOMPARE(form->Link.etat(), TLink::Etat::Repos);
        // With the line gone there is nothing to receive on until a line is chosen again, and the
        // status text goes on naming the lost one.
        QVERIFY(!program.control<QPushButton>("Recevoir")->isEnabled());
        QCOMPARE(form->StatusText(), "Line lost on " + form->Link.portPerdu() +
                                         ": choose the network line again in the Port menu.");
        QVERIFY(driver.unexpected().isEmpty());
    }

    // Nothing goes to a line whose speed and format the server has not
    // confirmed, and the send does not pass for done.
    void aServerThatNeverConfirmsTheSettingsFailsTheSend() {
        // Agrees to RFC 2217, so the line becomes ready, but answers none of the settings: ready
        // alone must not let data out.
        HostileServer server(true);
        Program program;
        ModalDriver driver;
        startOnNetwork(program, server.url(), 8);
        QTRY_VERIFY(networkLine(program) && networkLine(program)->isReady());
        Issues issues(program);
        const QByteArray file = letters(300);
        send(program, driver, writeFile(program, "prog.bin", file));
        QVERIFY(untilTick(program, [&] { return !issues.list.isEmpty(); }));
        QCOMPARE(issues.list.first().resultat, TIssue::Resultat::LignePerdue);
        QVERIFY2(issues.list.first().raison.contains("did not confirm the line settings"),
                 qPrintable(issues.list.first().raison));
        // The server did receive the negotiation, so its bytes cannot be compared with an empty
        // array; the start of the file is looked for instead.
        QVERIFY(!server.received.contains(file.left(26)));
    }

    // A program and its DC3 sent just before the server hangs up end the
    // reception as they would on a line that stays: done, and saved.
    void aProgramSentJustBeforeAHangUpIsSaved() {
        HostileServer server;
        Program program;
        ModalDriver driver;
        startOnNetwork(program, server.url(), 7);
        QTRY_VERIFY(networkLine(program) && networkLine(program)->isReady());
        Issues issues(program);
        driver.expect(ModalDriver::press("Yes"));
        program.control<QPushButton>("Recevoir")->click();
        const QString saved = program.path("o1.iso");
        // The DC3 ends the reception without a click, so the file dialog must be expected before
        // the bytes are sent.
        driver.expect(ModalDriver::chooseFile(saved));
        const QByteArray punched("%\nO1\nM30\n%\x13");
        server.sendAndClose(punched);
        QVERIFY(untilTick(program, [&] { return QFile::exists(saved); }));
        QCOMPARE(issues.list.first().resultat, TIssue::Resultat::Fait);
        // The saved file keeps the DC3 (0x13) that ended the program.
        QCOMPARE(contents(saved), punched);
    }

    // --- The whole program on the fake server ---------------------------------

    void everyByteValueThroughABinarySend() {
        FakeRfc2217Server server;
        Program program;
        ModalDriver driver;
        // Eight bits, because the file holds values above 127 and NULs, which a 7-bit line cannot
        // carry.
        startOnNetwork(program, server.url(), 8, 115200);
        const QByteArray file = allByteValues(8);
        send(program, driver, writeFile(program, "all.bin", file));
        QVERIFY(untilTick(program, [&] { return program.form()->Link.finEnvoi(); }));
        // The same send seen twice: data is what the server decoded, all 2048 bytes as in the
        // file, and dataWire is the stream before decoding, with each 0xFF doubled.
        QCOMPARE(server.data, file);
        QCOMPARE(server.dataWire, doubledIac(file));
        QVERIFY(driver.unexpected().isEmpty());
    }

    void everyByteValueThroughABinaryReception() {
        FakeRfc2217Server server;
        Program program;
        ModalDriver driver;
        startOnNetwork(program, server.url(), 8, 115200);
        QTRY_VERIFY(networkLine(program) && networkLine(program)->isReady());
        driver.expect(ModalDriver::press("Yes"));
        program.control<QPushButton>("Recevoir")->click();
        QTRY_VERIFY(server.valuesOf(12).contains(1)); // armed: the server's input purged
        const QByteArray sent = allByteValues(8);
        server.sendData(sent);
        // The bytes include 0x13 eight times and all 2048 are counted, so an 8-bit reception does
        // not end at a DC3; it is ended with the cancel button below, which leads to saving.
        QVERIFY(untilTick(program,
                          [&] { return program.form()->Link.avancement().faits == sent.size(); }));
        const QString saved = program.path("all.bin");
        driver.expect(ModalDriver::chooseFile(saved));
        program.control<QPushButton>("BtnAnnuler")->click();
        QTRY_COMPARE(contents(saved), sent);
    }

    // CTS off holds the send; on again, it goes on from the byte it held.
    void ctsFromTheServerHoldsAndResumesTheSend() {
        FakeRfc2217Server server;
        Program program;
        ModalDriver driver;
        startOnNetwork(program, server.url(), 8, 9600);
        // At 9600 baud, ten bits to a byte, 6000 bytes take about 6 s, so the send is still far
        // from its end when 1000 have arrived.
        const QByteArray file = letters(6000);
        send(program, driver, writeFile(program, "long.bin", file));
        QVERIFY(untilTick(program, [&] { return server.data.size() > 1000; }));
        server.setCts(false);
        // Starts as on, so the wait cannot end on a value that was never filled in.
        uint32_t bits = platform::ModemCtsOn;
        QVERIFY(untilTick(program, [&] {
            return networkLine(program)->modemStatus(bits) && !(bits & platform::ModemCtsOn);
        }));
        // Bytes written before the news came land within a tick; after that
        // nothing while CTS is off.
        QSignalSpy ticks(program.form()->findChild<QTimer*>("Timer1"), &QTimer::timeout);
        // Two ticks let the bytes already under way land, then the count is taken; the five ticks
        // after it must add nothing.
        QVERIFY(untilTick(program, [&] { return ticks.size() >= 2; }));
        const qsizetype held = server.data.size();
        QVERIFY(held < file.size());
        QVERIFY(untilTick(program, [&] { return ticks.size() >= 7; }));
        QCOMPARE(server.data.size(), held);
        server.setCts(true);
        QVERIFY(untilTick(
            program, [&] { return program.form()->Link.finEnvoi(); }, 20000));
        // The comparison with the whole file shows that no byte was lost or sent twice around the
        // hold.
        QCOMPARE(server.data, file);
    }

    void cancelOfASendPurgesTheServer() {
        FakeRfc2217Server server;
        Program program;
        ModalDriver driver;
        // At 1200 baud 4000 bytes need about half a minute, so the cancel falls inside the send.
        startOnNetwork(program, server.url(), 8, 1200);
        send(program, driver, writeFile(program, "long.bin", letters(4000)));
        QVERIFY(untilTick(program, [&] { return server.data.size() > 100; }));
        // No output purge has been asked so far, so the one awaited after the click comes from the
        // cancel.
        QVERIFY(!server.valuesOf(12).contains(2));
        program.control<QPushButton>("BtnAnnuler")->click();
        QTRY_VERIFY(server.valuesOf(12).contains(2));
        const qsizetype after = server.data.size();
        QSignalSpy ticks(program.form()->findChild<QTimer*>("Timer1"), &QTimer::timeout);
        // Three ticks without a new byte show that the send has stopped, and not just paused
        // between two ticks.
        QVERIFY(untilTick(program, [&] { return ticks.size() >= 3; }));
        QCOMPARE(server.data.size(), after);
    }

    void ctsLabelSaysWhenCtsIsNotKnown_data() {
        QTest::addColumn<bool>("reports");
        QTest::addColumn<QString>("label");
        QTest::newRow("reported") << true << "CTS=1";
        QTest::newRow("never reported") << false << "CTS=?";
    }

    void ctsLabelSaysWhenCtsIsNotKnown() {
        QFETCH(bool, reports);
        QFETCH(QString, label);
        FakeRfc2217Server server;
        server.reportsModemState = reports;
        Program program;
        startOnNetwork(program, server.url(), 7);
        // Waits for the client to ask about the modem lines, so that the label is judged after the
        // server had its chance to report.
        QVERIFY(untilTick(program, [&] { return server.last(11) >= 0; }));
        auto* cts = program.control<QLabel>("Label6");
        QVERIFY(untilTick(program, [&] { return cts->text() == label; }));
    }

    void flowAndStopBitMenusReachTheServer() {
        FakeRfc2217Server server;
        Program program;
        startOnNetwork(program, server.url(), 7);
        QTRY_VERIFY(networkLine(program) && networkLine(program)->isReady());
        QTRY_COMPARE(server.last(4), int64_t(1));
        QTRY_COMPARE(flowAsked(server), int64_t(3));
        // Each step gives both values, as a change of one must leave the other alone. Hardware
        // stands between software and none because those two ask the same of the server, and going
        // directly from one to the other would show nothing.
        const struct {
            const char* item;
            int64_t stopsize, control;
        } steps[] = {{"Stop2", 2, 3},
                     {"FluxLogiciel", 2, 1},
                     {"FluxMateriel", 2, 3},
                     {"FluxAucun", 2, 1},
                     {"Stop1", 1, 1}};
        for (const auto& step : steps) {
            program.form()->findChild<QAction*>(step.item)->trigger();
            QTRY_COMPARE(server.last(4), step.stopsize);
            QTRY_COMPARE(flowAsked(server), step.control);
        }
        QVERIFY(networkLine(program)->failure().isEmpty());
    }

    void networkLineFromThePortMenu() {
        FakeRfc2217Server server;
        Pty pty;
        Program program;
        ModalDriver driver;
        // Starts on an ordinary port, so that the menu has a choice to move away from.
        Program::writeSettings(lineSettings(7, 1, pty.slavePath()));
        program.start(&openKeeping);
        // Queued ahead of the menu action, which opens this dialog and waits in it. A failed
        // QVERIFY leaves only this lambda, not the test.
        driver.expect([&](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            QVERIFY(dialog);
            dialog->setTextValue(server.url());
            dialog->accept();
        });
        program.form()->findChild<QAction*>("LigneReseau")->trigger();
        QTRY_VERIFY(networkLine(program) && networkLine(program)->isReady());
        QVERIFY(program.form()->findChild<QAction*>("LigneReseau")->isChecked());
        QVERIFY(!program.form()->findChild<QAction*>("COM1")->isChecked());
        QCOMPARE(program.control<QLabel>("Label1")->text(), server.name());
        QTRY_VERIFY(server.valuesOf(2).contains(7));
        // The settings are read after the close, when the address must have been stored.
        program.close();
        QVERIFY(Program::readSettings().contains(("Reseau=" + server.url()).toUtf8()));

        // The next start opens it again; choosing COM1 leaves it.
        Program again;
        again.start(&openKeeping);
        QTRY_VERIFY(networkLine(again) && networkLine(again)->isReady());
        // One connection from each of the two programs: the first let go of the server, and the
        // second connected once.
        QCOMPARE(server.connections, 2);
        // A pseudo-terminal keeps 8 bits without parity: the box says so.
        driver.expect(ModalDriver::press("OK"));
        again.form()->findChild<QAction*>("COM1")->trigger();
        QVERIFY(!networkLine(again));
        QVERIFY(!again.form()->findChild<QAction*>("LigneReseau")->isChecked());
        QVERIFY2(driver.unexpected().isEmpty(), qPrintable(driver.unexpected().join('|')));
    }

    // --- The real ser2net with a pseudo-terminal behind it ------------------------

    void isoSendThroughSer2net_data() {
        QTest::addColumn<int>("protocol");
        QTest::newRow("rfc2217") << int(Ser2net::Protocol::Rfc2217);
        QTest::newRow("raw tcp") << int(Ser2net::Protocol::Tcp);
    }

    void isoSendThroughSer2net() {
        QFETCH(int, protocol);
        Pty pty;
        Ser2net ser2net(pty, Ser2net::Protocol(protocol));
        // Checked before the program starts, so that a ser2net that did not run is reported as
        // such and not as a failed transfer.
        QVERIFY2(ser2net.isRunning(), qPrintable(ser2net.error()));
        Program program;
        ModalDriver driver;
        startOnNetwork(program, ser2net.url(), 7, 19200);
        const QByteArray file = QByteArray("%\nO0001\nN10 G00 X0 Y0\n").repeated(100);
        send(program, driver, writeFile(program, "prog.iso", file));
        QByteArray arrived;
        // The pseudo-terminal is read on each pass and the pieces added up, so its small buffer
        // does not fill and hold ser2net back. 2200 bytes of program and the DC3 the send puts
        // after it make 2201; the send must also count itself finished.
        QVERIFY(untilTick(program, [&] {
            arrived += pty.read(0);
            return arrived.size() >= file.size() + 1 && program.form()->Link.finEnvoi();
        }));
        QCOMPARE(arrived, file + '\x13');
    }

    void receptionThroughSer2netEndsAtDc3() {
        Pty pty;
        Ser2net ser2net(pty, Ser2net::Protocol::Rfc2217);
        QVERIFY2(ser2net.isRunning(), qPrintable(ser2net.error()));
        Program program;
        ModalDriver driver;
        startOnNetwork(program, ser2net.url(), 7);
        QTRY_VERIFY(networkLine(program) && networkLine(program)->isReady());
        driver.expect(ModalDriver::press("Yes"));
        program.control<QPushButton>("Recevoir")->click();
        // 50 blocks of 16 bytes and the DC3, 801 bytes in all. The DC3 closes the reception, so no
        // button is pressed.
        const QByteArray punched = QByteArray("%\nO0002\nN10 M30\n").repeated(50) + '\x13';
        const QString saved = program.path("got.iso");
        driver.expect(ModalDriver::chooseFile(saved));
        // Armed once ser2net has purged its input: what came before is dropped.
        QCOMPARE(program.form()->Link.etat(), TLink::Etat::Reception);
        // networkLine gives the common type of both protocols; awaitingAnswers belongs to the RFC
        // 2217 one, hence the cast.
        auto* device = dynamic_cast<platform::Rfc2217SerialDevice*>(networkLine(program));
        QVERIFY(untilTick(program, [&] { return !device->awaitingAnswers(); }));
        QVERIFY(pty.write(punched));
        QVERIFY(untilTick(program, [&] { return QFile::exists(saved); }));
        QCOMPARE(contents(saved), punched);
    }

    void menuSettingsReachThePseudoTerminal() {
        Pty pty;
        Ser2net ser2net(pty, Ser2net::Protocol::Rfc2217);
        QVERIFY2(ser2net.isRunning(), qPrintable(ser2net.error()));
        Program program;
        startOnNetwork(program, ser2net.url(), 7, 9600);
        // The device exists as soon as the program has started, even if its connection is still
        // being made, so the pointer is checked at once and the server's answers are waited for.
        auto* device = dynamic_cast<platform::Rfc2217SerialDevice*>(networkLine(program));
        QVERIFY(device);
        QTRY_COMPARE(device->serverState().baud, 9600);
        QTRY_COMPARE(device->serverState().dataBits, 7);
        // Looked up on the pseudo-terminal itself, to show that ser2net applied the speed as well
        // as answering it.
        QTRY_COMPARE(ptySpeed(pty), speed_t(B9600));
        // 7 data bits with even parity is asked for and granted by ser2net
        // (a pseudo-terminal itself keeps 8 bits and no parity).
        // Each setting has an answer of its own, which may come a moment later.
        QTRY_VERIFY(device->serverState().evenParity);
        QTRY_VERIFY(ptyFlags(pty) & CRTSCTS);
        // Chosen on an open line: the new speed must reach the terminal and come back as the
        // server's answer, without a failure.
        program.form()->findChild<QAction*>("N19200")->trigger();
        QTRY_COMPARE(ptySpeed(pty), speed_t(B19200));
        QTRY_COMPARE(device->serverState().baud, 19200);
        QVERIFY(device->failure().isEmpty());
    }
};

// The include after this line is needed because a class with Q_OBJECT is defined in a .cpp file,
// so its generated code has to be compiled here.
TARVELON_TEST_MAIN(NetworkLineTest)
#include "test_network_line.moc"
