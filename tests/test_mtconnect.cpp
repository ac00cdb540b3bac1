// The MTConnect adapter as an agent meets it: a TCP client on loopback
// reading the SHDR lines a service's line states make, pinging it, and
// sometimes not reading at all.
#include "floor/Mtconnect.h"
#include "platform/IniFile.h"
#include "service/ServiceSettings.h"
#include "tests/support/Pty.h"
#include "tests/support/Said.h"
#include "tests/support/ServedMachine.h"
#include "tests/support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An agent: connects as the reference one does and keeps every line it is
// sent, in order.
class Agent {
public:
    explicit Agent(const TAdaptateurMTConnect& adapter)
        : Agent(adapter.Adresse().section(u':', -1).toUShort()) {}
    // Only starts the connection. It completes in the event loop, so a test waits on connected()
    // before it relies on the agent being there.
    explicit Agent(quint16 port) {
        // One readyRead may bring half a line or several. Bytes are appended to pending and each
        // complete line is cut off its front without the newline: "a\nb\nc" adds a and b to lines
        // and leaves c for the next read.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            pending += socket.readAll();
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
                lines << pending.left(end);
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Waits for a line from index from on whose key and value start with
    // text; from then points past it.
    bool next(const QByteArray& text, qsizetype& from, int timeoutMs = 10000) {
        // Looks at what follows the first bar, so the time stamp plays no part. Unlike take(), it
        // removes nothing from lines and skips those that do not match, which suits a test where
        // other lines may come in between.
        return QTest::qWaitFor(
            [&] {
                for (; from < lines.size(); ++from)
                    if (lines[from].mid(lines[from].indexOf('|') + 1).startsWith(text)) {
                        // The return skips the loop's own increment, so from is moved past the
                        // match here. Otherwise the next search would find the same line again.
                        ++from;
                        return true;
                    }
                // from now equals lines.size(), so the next poll looks only at lines that have
                // arrived since. After a timeout it stays there, and the lines passed over are not
                // searched again.
                return false;
            },
            timeoutMs);
    }
    bool connected() {
        return QTest::qWaitFor(
            [this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // The flush hands the bytes to the system now instead of at the next turn of the event loop,
    // so two calls in a row are not simply gathered in Qt's write buffer.
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // The next count lines, without their time stamps (checked on the
    // way); fewer when they do not come.
    QByteArrayList take(qsizetype count) {
        // Fewer when they do not come: the comparison that follows says so.
        static_cast<void>(QTest::qWaitFor([&] { return lines.size() >= count; }, 5000));
        QByteArrayList taken;
        // Takes lines off the front, so successive calls read the stream in order. Surplus lines
        // stay in the list, which is why tests check afterwards that nothing is left.
        while (!lines.isEmpty() && taken.size() < count) {
            const QByteArray line = lines.takeFirst();
            const qsizetype bar = line.indexOf('|');
            const QDateTime when =
                QDateTime::fromString(QString::fromUtf8(line.left(bar)), Qt::ISODateWithMs);
            // Stricter than the parse above: exactly three digits of milliseconds and a final Z
            // are required. The time must also lie within 60 seconds of now.
            static const QRegularExpression stamp(
                "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z$");
            // A bad stamp is not reported here. The whole line goes into the result behind a
            // prefix, so the caller's comparison fails and shows it. Lines starting with an
            // asterisk, such as the PONG, carry no stamp and are kept whole.
            if (!line.startsWith('*') &&
                (!stamp.match(QString::fromUtf8(line.left(bar))).hasMatch() ||
                 qAbs(when.msecsTo(QDateTime::currentDateTimeUtc())) > 60000))
                taken << "bad time stamp: " + line;
            else
                taken << (line.startsWith('*') ? line : line.mid(bar + 1));
        }
        return taken;
    }

    QTcpSocket socket;
    // What came after the last newline: the start of a line whose rest has not arrived yet.
    QByteArray pending;
    // Complete lines not yet taken, time stamps included. take() shortens this list from the
    // front, so an index kept for next() no longer fits after a call to it.
    QByteArrayList lines;
};

// A state with no transfer in it: direction, program, comment and counts keep their defaults,
// which the adapter reports as UNAVAILABLE for the program, its comment and the line.
TEtatDirect state(TEtatLigne etat, bool open = true, const QString& cause = {}) {
    TEtatDirect s;
    s.machine = "mill";
    s.etat = etat;
    s.depuis = QDateTime::currentDateTimeUtc();
    s.portOuvert = open;
    s.cause = cause;
    return s;
}

// A send in progress at the given block. The etat can be changed to show the same send paused,
// with its program and counts unchanged.
TEtatDirect sending(int64_t blocks, TEtatLigne etat = TEtatLigne::Envoi) {
    TEtatDirect s = state(etat);
    s.sens = "send";
    s.fichier = "/srv/tarvelon/mill/O1234.nc";
    s.programme = "O1234";
    s.commentaire = "FLANGE 2";
    s.blocs = blocks;
    // Twenty bytes a block, so 10 blocks stand for 200 of the 2000 bytes announced. The adapter's
    // lines carry the block count and not these bytes.
    s.faits = blocks * 20;
    s.annonces = 2000;
    return s;
}

// What an agent gets when a state no longer names a program. The order is that in which the
// adapter sends these keys, and the comparisons depend on it.
const QByteArrayList kUnknownProgram = {"program|UNAVAILABLE", "program_comment|UNAVAILABLE",
                                        "line|UNAVAILABLE"};

// tarvelon --serve as systemd runs it, its line on device, [Service] with
// more lines.
class Served {
public:
    Served(const QString& device, const QByteArray& more) {
        QDir(dir.path()).mkpath("Programs");
        const QString settings = dir.filePath("mill.INI");
        // The extra lines come last because [Service] is then the open section: an MTConnect= line
        // passed in more lands there. NumCom=1 picks COM1, which [Ports] maps to the device under
        // test.
        writeBytes(settings, "[Com]\nBits=7\nParite=2\nNumCom=1\nVitesse=115200\n[Ports]\nCOM1=" +
                                 device.toUtf8() +
                                 "\n[Service]\nPrograms=Programs\nRequestDelay=0\n" + more + "\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LANG", "C.UTF-8");
        // systemd sets this variable for a unit that has a state directory. Here it names the
        // temporary folder, so each service has one of its own that goes away with the test.
        environment.insert("STATE_DIRECTORY", dir.path());
        process.setProcessEnvironment(environment);
        // Returns before the program is up, and a failed start is not reported here: it shows as
        // the first said() that times out.
        process.start(TARVELON_PROGRAM, {"--serve", "--settings", settings});
    }
    // A hard kill, with no orderly stop of the service. The wait lets the process be gone before
    // the members, and with them its folder, are destroyed.
    ~Served() {
        process.kill();
        process.waitForFinished(5000);
    }
    bool said(const QString& text) { return WaitSaid(process, errors, text); }

    // Declared before process, so it is destroyed after it: the folder is not removed from under a
    // running service.
    QTemporaryDir dir;
    QProcess process;
    // Handed to WaitSaid with the process, and printed by tests when an expected message does not
    // come.
    QByteArray errors;
};

// A port of loopback nothing listens on now.
quint16 freePort() {
    // Listening on port 0 makes the system choose a free one. The probe closes when the function
    // returns, which frees the port for the service to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One adapter listening on a port of loopback the system chose.
struct Listening {
    // Keeps the error instead of checking it, since a constructor cannot fail a Qt test. If
    // listening failed, the agent.connected() that follows in the tests fails.
    explicit Listening(int heartbeatMs = 10000) : adapter(heartbeatMs) {
        error = adapter.Ecouter("0");
    }
    TAdaptateurMTConnect adapter;
    QString error;
};

} // namespace

// Most tests run the adapter in this process, publish states to it by hand and compare the lines
// an Agent receives. Adapter and agent share one thread, so nothing moves between them unless the
// event loop runs, which the waits see to. Two tests start the real program instead and follow its
// messages as well. Each test builds its own adapter, so they share no state.
class MtconnectTest : public QObject {
    Q_OBJECT

private slots:
    // A send as an agent follows it: each key once when it changes, the
    // blocks as they go, nothing for what did not change.
    void aSendIsFollowedKeyByKey() {
        Listening mill;
        QCOMPARE(mill.error, QString());
        Agent agent(mill.adapter);
        QVERIFY(agent.connected());

        // The first state gives a line for each of the six keys, even those with nothing to tell.
        // Their order is the same in later states, where unchanged keys are left out.
        mill.adapter.Publier(state(TEtatLigne::Arme));
        QCOMPARE(agent.take(6), QByteArrayList({"avail|AVAILABLE", "program|UNAVAILABLE",
                                                "program_comment|UNAVAILABLE", "line|UNAVAILABLE",
                                                "transfer|armed", "comms|NORMAL||||"}));
        // The port is still open and the line normal, so avail and comms are not repeated: four
        // lines, not six.
        mill.adapter.Publier(sending(0));
        QCOMPARE(agent.take(4), QByteArrayList({"program|O1234", "program_comment|FLANGE 2",
                                                "line|0", "transfer|sending"}));
        mill.adapter.Publier(sending(10));
        // The same state again, its rate changed: no key changed, no line.
        TEtatDirect again = sending(10);
        again.debit = 960;
        mill.adapter.Publier(again);
        mill.adapter.Publier(sending(10, TEtatLigne::PauseXoff));
        mill.adapter.Publier(sending(25));
        // Four states were published since the last take. They give line|10, nothing for the new
        // rate, only the transfer key for the pause because the block is still 10, then block and
        // transfer together when sending goes on at 25.
        QCOMPARE(agent.take(4), QByteArrayList({"line|10", "transfer|paused by XOFF", "line|25",
                                                "transfer|sending"}));
        mill.adapter.Publier(state(TEtatLigne::Arme));
        QCOMPARE(agent.take(4), kUnknownProgram + QByteArrayList{"transfer|armed"});
        // A reception has no blocks sent.
        TEtatDirect receiving = state(TEtatLigne::Reception);
        receiving.sens = "receive";
        receiving.programme = "O2000";
        // Set on purpose to a number that must not come out: the line key is already UNAVAILABLE
        // and stays so while receiving. The comment is not set either, so only two keys change.
        receiving.blocs = 7;
        mill.adapter.Publier(receiving);
        QCOMPARE(agent.take(2), QByteArrayList({"program|O2000", "transfer|receiving"}));
        // take() stops at its count and would not notice a line too many. This short wait, which
        // must time out, proves that there was none.
        QVERIFY(!QTest::qWaitFor([&] { return !agent.lines.isEmpty(); }, 200));
    }

    // A service whose states stop coming (its beat gives one at least once
    // a minute) is not heard from: avail and transfer go UNAVAILABLE until a
    // state comes again. States coming more often than that change nothing.
    void aServiceNotHeardFromIsUnavailable() {
        // The second argument is the silence allowed, here 400 ms. The beat below comes every 100
        // ms, so several states fit into each such period.
        TAdaptateurMTConnect adapter(10000, 400);
        QCOMPARE(adapter.Ecouter("0"), QString());
        Agent agent(adapter);
        QVERIFY(agent.connected());
        QTimer beat;
        beat.setInterval(100);
        connect(&beat, &QTimer::timeout, &adapter,
                [&adapter] { adapter.Publier(state(TEtatLigne::Arme)); });
        // The timer fires for the first time only after a full interval, so the first state is
        // published by hand.
        adapter.Publier(state(TEtatLigne::Arme));
        beat.start();
        QCOMPARE(agent.take(6), QByteArrayList({"avail|AVAILABLE", "program|UNAVAILABLE",
                                                "program_comment|UNAVAILABLE", "line|UNAVAILABLE",
                                                "transfer|armed", "comms|NORMAL||||"}));
        // 1200 ms is three times the silence allowed. No line in that time shows two things: each
        // state, though it changes nothing, starts the wait afresh, and repeated states are not
        // sent on.
        QVERIFY(!QTest::qWaitFor([&] { return !agent.lines.isEmpty(); }, 1200));

        beat.stop();
        // Only these two keys change. The program keys were UNAVAILABLE already, and comms keeps
        // its last value, since silence from the service says nothing new about the line.
        QCOMPARE(agent.take(2), QByteArrayList({"avail|UNAVAILABLE", "transfer|UNAVAILABLE"}));
        adapter.Publier(state(TEtatLigne::Arme));
        // The state is the same as before the silence, but what the agent was last told is
        // UNAVAILABLE, so both keys count as changed and are sent again.
        QCOMPARE(agent.take(2), QByteArrayList({"avail|AVAILABLE", "transfer|armed"}));
    }

    // The comms condition and avail through a line lost, reopened, or a port
    // that cannot open.
    void theLineIsReportedThroughLossAndReopening_data() {
        QTest::addColumn<QList<TEtatDirect>>("steps");
        // One list of lines for each step, in the same order. The first list may name only some of
        // the six keys, the later ones must be complete.
        QTest::addColumn<QList<QByteArrayList>>("lines");
        const TEtatDirect lost = state(TEtatLigne::LignePerdue, false, "Input/output error");
        // Each reopening that fails says why, when that changes.
        const TEtatDirect gone = state(TEtatLigne::LignePerdue, false, "No such file or directory");
        // Open again, held a moment before it counts as back.
        const TEtatDirect reopened = state(TEtatLigne::Reouverture);
        // The port is open again in the reopening state, so avail and comms recover there. The
        // last step has only the transfer key left to change.
        QTest::newRow("lost, then open again")
            << QList<TEtatDirect>{state(TEtatLigne::Arme), lost, gone, reopened,
                                  state(TEtatLigne::Arme)}
            << QList<QByteArrayList>{{"avail|AVAILABLE", "comms|NORMAL||||"},
                                     {"avail|UNAVAILABLE", "transfer|line lost",
                                      "comms|WARNING|LINE_LOST|||Input/output error"},
                                     {"comms|WARNING|LINE_LOST|||No such file or directory"},
                                     {"avail|AVAILABLE", "transfer|reopening", "comms|NORMAL||||"},
                                     {"transfer|armed"}};
        // The second loss has the same cause as the first, yet is sent in full, because the
        // reopening had put NORMAL in between.
        QTest::newRow("lost again while reopened")
            << QList<TEtatDirect>{state(TEtatLigne::Arme), lost, reopened, lost}
            << QList<QByteArrayList>{{"avail|AVAILABLE"},
                                     {"avail|UNAVAILABLE", "transfer|line lost",
                                      "comms|WARNING|LINE_LOST|||Input/output error"},
                                     {"avail|AVAILABLE", "transfer|reopening", "comms|NORMAL||||"},
                                     {"avail|UNAVAILABLE", "transfer|line lost",
                                      "comms|WARNING|LINE_LOST|||Input/output error"}};
        // The same lost state is a FAULT with OPEN_FAILED as long as the port has never been open,
        // and a WARNING with LINE_LOST once it has. The adapter therefore has to remember whether
        // it ever saw the port open.
        QTest::newRow("a port that never opened, then opens")
            << QList<TEtatDirect>{state(TEtatLigne::LignePerdue, false, "Permission denied"), gone,
                                  state(TEtatLigne::Arme), lost}
            << QList<QByteArrayList>{{"avail|UNAVAILABLE", "transfer|line lost",
                                      "comms|FAULT|OPEN_FAILED|||Permission denied"},
                                     {"comms|FAULT|OPEN_FAILED|||No such file or directory"},
                                     {"avail|AVAILABLE", "transfer|armed", "comms|NORMAL||||"},
                                     {"avail|UNAVAILABLE", "transfer|line lost",
                                      "comms|WARNING|LINE_LOST|||Input/output error"}};
        // With an empty cause the condition still needs a text, and "line lost" stands in for it.
        // The lost state names no program, so the three program keys are withdrawn in the same
        // step.
        QTest::newRow("lost mid-send, with no cause said")
            << QList<TEtatDirect>{state(TEtatLigne::Arme), sending(40),
                                  state(TEtatLigne::LignePerdue, false)}
            << QList<QByteArrayList>{
                   {"avail|AVAILABLE"},
                   {"program|O1234", "program_comment|FLANGE 2", "line|40", "transfer|sending"},
                   QByteArrayList{"avail|UNAVAILABLE"} + kUnknownProgram +
                       QByteArrayList{"transfer|line lost", "comms|WARNING|LINE_LOST|||line lost"}};
    }
    void theLineIsReportedThroughLossAndReopening() {
        QFETCH(QList<TEtatDirect>, steps);
        QFETCH(QList<QByteArrayList>, lines);
        Listening mill;
        Agent agent(mill.adapter);
        QVERIFY(agent.connected());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            mill.adapter.Publier(steps[i]);
            // Asks for exactly the lines expected. One too many in this step is not lost: it comes
            // first in the next step's take and fails there, or is caught by the wait after the
            // loop.
            QByteArrayList got = agent.take(i == 0 ? 6 : lines[i].size());
            // The first state has every key: only those of the row are checked.
            if (i == 0)
                got.removeIf([&](const QByteArray& line) { return !lines[0].contains(line); });
            QCOMPARE(got, lines[i]);
        }
        QVERIFY(!QTest::qWaitFor([&] { return !agent.lines.isEmpty(); }, 200));
    }

    // A comment punched on a control, a program name or a cause with a `|`
    // or a line break stays one field of one line.
    void hostileTextsCannotForgeFieldsOrLines() {
        Listening mill;
        Agent agent(mill.adapter);
        QVERIFY(agent.connected());
        // This is the first state and the port is closed, so the cause goes out as an OPEN_FAILED
        // fault. It carries a line break followed by what would read as a complete avail line if
        // it were passed on unchanged.
        TEtatDirect hostile =
            state(TEtatLigne::LignePerdue, false,
                  "Input|output error\r\n2026-01-01T00:00:00.000Z|avail|AVAILABLE");
        hostile.programme = "O1|program|O9";
        // Holds several breaks in one text: a bar, a newline, the Unicode line separator and a
        // tab. The 5000 letters after them test the length limit.
        hostile.commentaire = QString("A|B\n2026-01-01T00:00:00.000Z|avail|AVAILABLE") +
                              QChar(QChar::LineSeparator) + "C\tD" + QString(5000, u'X');
        mill.adapter.Publier(hostile);
        const QByteArrayList lines = agent.take(6);
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QByteArray("avail|UNAVAILABLE"));
        QCOMPARE(lines[1], QByteArray("program|O1/program/O9"));
        // Bars have become slashes, and newline, line separator and tab one space each. In the
        // cause below, carriage return and newline are replaced separately, hence its two spaces.
        QVERIFY(lines[2].startsWith(
            "program_comment|A/B 2026-01-01T00:00:00.000Z/avail/AVAILABLE C D"));
        QVERIFY2(lines[2].size() < 1100, "a comment is cut, not sent whole to every agent");
        QCOMPARE(lines[5], QByteArray("comms|FAULT|OPEN_FAILED|||Input/output error  "
                                      "2026-01-01T00:00:00.000Z/avail/AVAILABLE"));
        // Counted without the time stamp and its bar. A condition has five bars, as in
        // comms|FAULT|OPEN_FAILED|||text, and the other keys have one between key and value.
        for (const QByteArray& line : lines)
            QCOMPARE(line.count('|'), line.startsWith("comms|") ? 5 : 1);
        QVERIFY(!QTest::qWaitFor([&] { return !agent.lines.isEmpty(); }, 200));
    }

    // An agent pings at once on connecting, then as often as the PONG says.
    void pingsAreAnsweredAndSilentAgentsDropped() {
        Listening mill;
        Agent agent(mill.adapter);
        QVERIFY(agent.connected());
        // Ends in CR LF, while the later pings end in LF alone: both must be understood.
        agent.send("* PING\r\n");
        QCOMPARE(agent.take(1), QByteArrayList{"* PONG 10000"});
        // A line that is not a command, and another split over two writes.
        agent.send("hello\n* PI");
        agent.send("NG\n");
        // The first line to come is the PONG, so "hello" got no answer, and the command cut in two
        // was put together again before it was read.
        QCOMPARE(agent.take(1), QByteArrayList{"* PONG 10000"});

        Listening quick(100);
        Agent pinging(quick.adapter), silent(quick.adapter);
        // Both must have been connected first: a socket that never connected is in
        // UnconnectedState too, and the check for the silent one would pass for the wrong reason.
        QVERIFY(pinging.connected() && silent.connected());
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { pinging.send("* PING\n"); });
        // Every 50 ms is twice as often as the 100 ms heartbeat asks for, so a single late timer
        // does not cost this agent its connection.
        heartbeat.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(silent.socket.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(pinging.socket.state(), QAbstractSocket::ConnectedState);
        // The PONG states the interval given to this adapter, not a fixed one: 100 here, 10000
        // above.
        QCOMPARE(pinging.take(1), QByteArrayList{"* PONG 100"});
        // It still gets what changes.
        heartbeat.stop();
        quick.adapter.Publier(state(TEtatLigne::Arme));
        QVERIFY(
            QTest::qWaitFor([&] { return pinging.lines.last().endsWith("|comms|NORMAL||||"); }));
    }

    // An agent connecting later gets every key's last line at once, time
    // stamps included.
    void aLaterAgentGetsTheWholeState() {
        Listening mill;
        Agent first(mill.adapter);
        QVERIFY(first.connected());
        for (const TEtatDirect& s :
             {state(TEtatLigne::Arme), sending(3),
              state(TEtatLigne::LignePerdue, false, "Input/output error"),
              state(TEtatLigne::LignePerdue, false, "No such file or directory")})
            mill.adapter.Publier(s);
        // Six lines for the first state, four for the send (program, comment, line, transfer), six
        // for the loss (avail, the three program keys, transfer, comms) and one for the new cause:
        // 6 + 4 + 6 + 1 = 17.
        QVERIFY(QTest::qWaitFor([&] { return first.lines.size() == 17; }));
        QByteArrayList last;
        // Searches backwards for each key, in the adapter's order, to find its newest line. The
        // bars on both sides keep program from matching program_comment.
        for (const char* key :
             {"|avail|", "|program|", "|program_comment|", "|line|", "|transfer|", "|comms|"})
            for (auto line = first.lines.crbegin(); line != first.lines.crend(); ++line)
                if (line->contains(key)) {
                    last << *line;
                    break;
                }
        // These lines have served their purpose. Without the clear, take(3) further down would
        // return the oldest of them instead of the new ones.
        first.lines.clear();

        Agent second(mill.adapter);
        QVERIFY(second.connected());
        QVERIFY(QTest::qWaitFor([&] { return second.lines.size() >= 6; }));
        // Compares whole lines: the later agent sees when each value changed, not when it
        // connected itself.
        QCOMPARE(second.lines, last);
        QCOMPARE(second.take(6).last(),
                 QByteArray("comms|WARNING|LINE_LOST|||No such file or directory"));

        // Both follow what changes from then on, and only that.
        mill.adapter.Publier(state(TEtatLigne::Arme));
        const QByteArrayList open = {"avail|AVAILABLE", "transfer|armed", "comms|NORMAL||||"};
        QCOMPARE(second.take(3), open);
        QCOMPARE(first.take(3), open);
        QVERIFY(!QTest::qWaitFor([&] { return !first.lines.isEmpty(); }, 200));
    }

    // An agent that never reads is dropped once it is a megabyte behind; the
    // one that reads gets everything.
    void anAgentThatNeverReadsIsDropped() {
        Listening mill;
        Agent reader(mill.adapter);
        QVERIFY(reader.connected());
        // A socket of its own: Qt would read it for the test.
        const int stuck = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(stuck >= 0);
        // QVERIFY and QCOMPARE return from the function when they fail, so the descriptor is
        // closed by a guard and not at the end.
        const auto close = qScopeGuard([stuck] { ::close(stuck); });
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(mill.adapter.Adresse().section(u':', -1).toUShort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The system completes a loopback connection from the listen queue, before the adapter has
        // run its event loop to accept it. That is why the test then waits for a first byte.
        QCOMPARE(::connect(stuck, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        mill.adapter.Publier(state(TEtatLigne::Arme));
        // Accepted: the state came.
        char byte;
        // Peeking leaves the byte in the socket, and not waiting is essential: the adapter runs in
        // this thread, so a blocking recv would keep it from ever sending.
        QVERIFY(
            QTest::qWaitFor([&] { return ::recv(stuck, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1; }));

        // Far more than the socket buffers of both ends hold.
        constexpr int kEvents = 20000;
        const QString comment(900, u'C');
        qint64 published = 0;
        for (int i = 1; i <= kEvents; ++i) {
            TEtatDirect s = sending(i);
            // The number makes each comment differ from the one before, so every state sends a
            // long line. An unchanged comment would not be sent.
            s.commentaire = comment + QString::number(i);
            mill.adapter.Publier(s);
            // Counts only the 900 letters of each comment, so it is a low estimate of what was
            // sent: 20000 states make 18,000,000 bytes.
            published += 900;
            // Lets the adapter write and the reader read. Twenty states are about 18 kB, far less
            // than the megabyte at which an agent is dropped, so the reader does not fall behind
            // merely because this loop keeps the thread busy.
            if (i % 20 == 0)
                QCoreApplication::processEvents();
        }
        // The line key is sent after the comment, and transfer does not change here, so line|20000
        // is the last line of all. Once it is there, the reader has received everything.
        QVERIFY(QTest::qWaitFor([&] {
            return !reader.lines.isEmpty() && reader.lines.last().endsWith("|line|20000");
        }));
        QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);

        // Reading at last, it finds the end of the connection after what the
        // buffers held.
        qint64 received = 0;
        bool dropped = false;
        QVERIFY(QTest::qWaitFor([&] {
            char buffer[65536];
            for (;;) {
                // Zero is an orderly end, and an error other than EAGAIN, such as a reset, also
                // counts as dropped. EAGAIN only means that nothing is there yet: the lambda
                // returns false and is tried again.
                const ssize_t got = ::recv(stuck, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0)
                    received += got;
                else
                    return dropped = got == 0 || errno != EAGAIN;
            }
        }));
        QVERIFY(dropped);
        // Less than 9,000,000 bytes came through. An agent that was served everything and closed
        // only at the end would have received at least twice that.
        QVERIFY2(received < published / 2, qPrintable(QString::number(received)));
    }

    // The program's own service, its line a pseudo-terminal: a program
    // punched out, one sent on request, the line lost, as an agent reads them.
    void aServedMachineIsReadByAnAgent() {
        Pty pty;
        const quint16 port = freePort();
        Served served(pty.slavePath(), "MTConnect=" + QByteArray::number(port));
        QByteArray text = "%\nO1234 (FLANGE)\n";
        for (int i = 1; i <= 20; ++i)
            text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + "\n";
        writeBytes(served.dir.filePath("Programs/O1234.iso"), text + "M30\n%\n");
        QVERIFY2(
            served.said(QString("mill: MTConnect adapter listening on 127.0.0.1:%1").arg(port)),
            served.errors.constData());
        QVERIFY(served.said("mill: listening"));
        Agent agent(port);
        QVERIFY(agent.connected());
        // Here lines are searched with next() and not counted with take(), because a real service
        // decides itself how many states it publishes. at marks how far the transfer has been
        // followed.
        qsizetype at = 0;
        QVERIFY(agent.next("avail|AVAILABLE", at));
        QVERIFY(agent.next("transfer|armed", at));
        QVERIFY(agent.next("comms|NORMAL||||", at));

        // DC2 opens what the control punches and DC4 closes it, with the program between them.
        pty.write("\x12%\nO2000 (FROM THE MILL)\nG90\nM30\n%\n\x14");
        // Program and comment get positions of their own, starting from the same point. Each is
        // searched independently, so the test does not depend on whether they come before or after
        // the change to receiving.
        qsizetype program = at, comment = at;
        QVERIFY(agent.next("program|O2000", program));
        QVERIFY(agent.next("program_comment|FROM THE MILL", comment));
        QVERIFY(agent.next("transfer|receiving", at));
        QVERIFY(agent.next("transfer|armed", at));
        QVERIFY(served.said("stored as"));

        // A program whose comment says SEND is a request: the service answers it by sending O1234
        // from its Programs folder, at once because RequestDelay is 0.
        pty.write("\x12%\nO9999 (SEND O1234)\nM30\n%\n\x14");
        program = comment = at;
        QVERIFY(agent.next("transfer|sending", at));
        QVERIFY(agent.next("program|O1234", program));
        QVERIFY(agent.next("program_comment|FLANGE", comment));
        // at - 1 is the index of the transfer|sending line just found, so the search covers the
        // line keys reported from there on.
        qsizetype blocks = at - 1;
        QVERIFY(agent.next("line|", blocks));
        // Takes the sent program from the control's side of the pseudo-terminal. Only that
        // something arrived is checked, not its text.
        QVERIFY(!pty.readExactly(text.size(), 10000).isEmpty());
        QVERIFY(served.said("mill: sent"));
        QVERIFY(agent.next("transfer|armed", at));

        // Closing the control's side hangs up the service's end, which is how a lost line looks to
        // it. The condition is a WARNING because the port had been open.
        pty.closeMaster();
        QVERIFY(agent.next("avail|UNAVAILABLE", at));
        QVERIFY(agent.next("transfer|line lost", at));
        QVERIFY(agent.next("comms|WARNING|LINE_LOST|||", at));
        // The agent's own connection outlives the lost serial line, so it can be told when that
        // comes back.
        QCOMPARE(agent.socket.state(), QAbstractSocket::ConnectedState);
    }

    // What the service cannot have it says, and serves on: a port that does
    // not open is a fault for the agent; an adapter's port taken, no adapter.
    void theServiceGoesOnWithoutWhatItCannotHave() {
        const quint16 port = freePort();
        Served missing(QDir::temp().filePath("no-such-tty"),
                       "MTConnect=" + QByteArray::number(port));
        QVERIFY(missing.said("MTConnect adapter listening"));
        Agent agent(port);
        QVERIFY(agent.connected());
        qsizetype at = 0;
        QVERIFY(agent.next("avail|UNAVAILABLE", at));
        // The text after the bars is the system's reason and is left open.
        QVERIFY(agent.next("comms|FAULT|OPEN_FAILED|||", at));

        Pty pty;
        // Asks for the port that the first service still holds. missing therefore has to stay
        // alive until the end of the test.
        Served taken(pty.slavePath(), "MTConnect=" + QByteArray::number(port));
        QVERIFY2(taken.said(QString("mill: no MTConnect adapter: %1: ").arg(port)),
                 taken.errors.constData());
        QVERIFY(taken.said("mill: listening"));
    }

    // Where it listens: loopback for a port alone, else the address given.
    void itListensWhereItIsTold_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("address");
        // Empty when listening must succeed. Otherwise it is the start of the message, and more
        // must follow it. address is a beginning too, since the system chooses the port.
        QTest::addColumn<QString>("error");
        QTest::newRow("a port alone") << "0"
                                      << "127.0.0.1:"
                                      << "";
        // The blanks around the text are ignored.
        QTest::newRow("an address and a port") << " 127.0.0.1:0 "
                                               << "127.0.0.1:"
                                               << "";
        QTest::newRow("every IPv4 interface") << "0.0.0.0:0"
                                              << "0.0.0.0:"
                                              << "";
        QTest::newRow("a name") << "mill"
                                << ""
                                << "mill: not PORT or ADDRESS:PORT";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ": not PORT or ADDRESS:PORT";
        QTest::newRow("past 65535") << "70000"
                                    << ""
                                    << "70000: not PORT or ADDRESS:PORT";
        // Many number parsers accept a leading plus, so this row holds the check to digits alone.
        QTest::newRow("a signed port") << "+7878"
                                       << ""
                                       << "+7878: not PORT or ADDRESS:PORT";
        QTest::newRow("a bad address") << "10.0.0.300:7878"
                                       << ""
                                       << "10.0.0.300:7878: 10.0.0.300 is not an IP address";
        QTest::newRow("IPv6 without brackets") << "::1:7878:x"
                                               << ""
                                               << "::1:7878:x: not PORT or ADDRESS:PORT";
        // The address belongs to a range reserved for documentation, so this machine should not
        // have it. The text is well formed and the refusal comes from the system, whose reason
        // follows the colon.
        QTest::newRow("an address of another host") << "192.0.2.1:7878"
                                                    << ""
                                                    << "192.0.2.1:7878: ";
    }
    void itListensWhereItIsTold() {
        QFETCH(QString, where);
        QFETCH(QString, address);
        QFETCH(QString, error);
        TAdaptateurMTConnect adapter;
        const QString said = adapter.Ecouter(where);
        if (error.isEmpty()) {
            QCOMPARE(said, QString());
            QVERIFY2(adapter.Adresse().startsWith(address), qPrintable(adapter.Adresse()));
            // Port 0 was asked for, but Adresse() must give the port really in use, because that
            // is what agents connect to.
            QVERIFY(adapter.Adresse().section(u':', -1).toUShort() > 0);
        } else {
            QVERIFY2(said.startsWith(error) && said.size() > error.size(), qPrintable(said));
            QCOMPARE(adapter.Adresse(), QString());
        }
    }

    void aPortInUseIsSaid() {
        Listening first;
        TAdaptateurMTConnect second;
        // Adresse() has the form that Ecouter accepts, so it can be passed back in to ask for
        // exactly the same address and port.
        const QString taken = first.adapter.Adresse();
        const QString said = second.Ecouter(taken);
        QVERIFY2(said.startsWith(taken + ": ") && said.size() > taken.size() + 2, qPrintable(said));
        // The first goes on listening.
        Agent agent(first.adapter);
        QVERIFY(agent.connected());
    }

    // [Service] MTConnect=: a typing error is said with the key, and no
    // adapter runs rather than one somewhere else.
    void theSettingsKeyIsCheckedWhenRead_data() {
        QTest::addColumn<QString>("value");
        // Empty for a value that is refused, and for the absent key, which is no error. The test
        // tells the two apart by whether value is empty.
        QTest::addColumn<QString>("taken");
        QTest::newRow("absent") << ""
                                << "";
        QTest::newRow("a port") << "7878"
                                << "7878";
        QTest::newRow("an address") << "0.0.0.0:7878"
                                    << "0.0.0.0:7878";
        QTest::newRow("IPv6") << "[::1]:7878"
                              << "[::1]:7878";
        // Ecouter accepts port 0 and lets the system choose, but as a setting it is refused.
        QTest::newRow("port 0") << "0"
                                << "";
        QTest::newRow("past 65535") << "65536"
                                    << "";
        QTest::newRow("a host name") << "cell-pc:7878"
                                     << "";
        QTest::newRow("no port") << "10.0.0.5:"
                                 << "";
        QTest::newRow("trailing text") << "7878x"
                                       << "";
    }
    void theSettingsKeyIsCheckedWhenRead() {
        QFETCH(QString, value);
        QFETCH(QString, taken);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Programs"));
        const QString file = dir.filePath("mill.INI");
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Service]\nPrograms=Programs\n");
        if (!value.isEmpty())
            ini.write("MTConnect=" + value.toUtf8() + "\n");
        // Closing writes out what QFile still holds in its buffer. The settings reader opens the
        // file by its name and would otherwise miss it.
        ini.close();

        const TLectureService read = LireReglagesService(platform::TIniFile(file), file);
        // A bad MTConnect value is a warning and not an error: the other settings stay usable and
        // the service can start without an adapter.
        QCOMPARE(read.Erreur, QString());
        QCOMPARE(read.Reglages.MTConnect, taken);
        // No warning for a key that is absent or accepted. A value that is present but refused
        // gives exactly one, which quotes the key and the value as typed.
        if (value.isEmpty() || !taken.isEmpty()) {
            QCOMPARE(read.Avertissements, QStringList());
        } else {
            QCOMPARE(read.Avertissements.size(), 1);
            QVERIFY2(read.Avertissements.first().startsWith("[Service] MTConnect=" + value + ": "),
                     qPrintable(read.Avertissements.first()));
            QVERIFY(read.Avertissements.first().endsWith("no MTConnect adapter is used instead"));
        }
    }
};

TARVELON_TEST_MAIN(MtconnectTest)
#include "test_mtconnect.moc"
