// The journal from the command line: --history and --status as a script and
// an operator read them, and the record a transfer leaves. The real program
// runs with its data folder (XDG_DATA_HOME) in a temporary folder, where the
// test has made the journal through TJournal, and its clock in UTC.
#include "journal/Journal.h"
#include "tests/support/Pty.h"
#include "tests/support/States.h"
#include "transfer/Ligne.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// What one finished run leaves behind. Tests seed a folder, start the program on it through start
// or run, and compare these three fields with the exact text and exit code they expect; finish
// fills them.
struct Output {
    // Stays -1 when the program did not end by itself in time or was ended by a signal. A normal
    // exit code on Unix lies between 0 and 255, so -1 can never pass for one.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The program started in folder, its data folder there, its clock in UTC
// and no display, as a script runs it; with a settings file of its own,
// missing, so that the build folder's does not count.
std::unique_ptr<QProcess> start(const QString& folder, const QStringList& arguments,
                                std::unique_ptr<QProcess> process = std::make_unique<QProcess>()) {
    // A relative file name on the command line resolves here: the reception test passes
    // "O2000.iso" and expects the file inside folder.
    process->setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("LANG", "C.UTF-8");
    // LC_ALL takes precedence over LANG, so one inherited from the caller would undo the C.UTF-8
    // set just above.
    environment.remove("LC_ALL");
    // The tables print local time. With UTC as the local zone, an end stored as 10:00:00Z is shown
    // as 10:00:00 wherever the tests run.
    environment.insert("TZ", "UTC");
    // Together with journalIn this decides where the program finds its default journal:
    // folder/Tarvelon/journal.sqlite. The two have to change together.
    environment.insert("XDG_DATA_HOME", folder);
    process->setProcessEnvironment(environment);
    // The missing settings file comes first and the test's own arguments after it.
    // theJournalChosen adds a second --settings and relies on that later one being the one that
    // counts.
    process->start(TARVELON_PROGRAM,
                   QStringList{"--settings", QDir(folder).filePath("none.INI")} + arguments);
    // The process is still running and now belongs to the caller. Destroying a running QProcess
    // kills it, so the pointer has to outlive whatever the test does with the program.
    return process;
}

// Waits for its end.
Output finish(QProcess& process) {
    Output output;
    // waitForFinished also returns false for a process whose end QProcess has already noted, so
    // this is to be called once per process, before anything else has waited for its end.
    if (!process.waitForFinished(30000)) {
        process.kill();
        // Reaps the killed process before returning. The caller then gets the untouched Output,
        // with status -1 and no text, which fails a comparison with an expected exit code.
        process.waitForFinished();
        return output;
    }
    // exitCode means something only after a normal exit, so a crash is turned into -1 rather than
    // into whatever number is there.
    output.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    output.out = process.readAllStandardOutput();
    // Holds what has not been read yet: a test that already took part of the error stream, as the
    // reception test does, gets just the rest here.
    output.err = process.readAllStandardError();
    return output;
}

// The temporary pointer from start lives until the end of the whole expression, so the process
// finish works on by reference is still there until the Output has been copied out.
Output run(const QString& folder, const QStringList& arguments) {
    return finish(*start(folder, arguments));
}

// The place the program uses when no journal is named. Tests write here through TJournal and then
// run the program without --journal-url, so a different path here would make it read an empty
// history.
QString journalIn(const QString& folder) {
    return QDir(folder).filePath("Tarvelon/journal.sqlite");
}

// The text has to end in Z. Without it the time would be taken as local to the test process and
// shifted by toUTC, and the expected tables would depend on the machine running the tests.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Builds a whole record from the few fields the tests vary and fixes the rest, so that the
// expected JSON can be written out in full. An announced of -1 means that no size was announced,
// and comes out as null in the JSON.
TRecord record(const char* machine, const char* direction, const char* file, int64_t announced,
               int64_t done, const char* end, const char* result, const char* reason = "") {
    TRecord r;
    r.machine = machine;
    r.direction = direction;
    r.file = file;
    // The last part of the path, up to its first dot: "/nc/O3000.iso" gives "O3000.iso", then
    // "O3000".
    r.program = QString(file).section('/', -1).section('.', 0, 0);
    r.announced = announced;
    r.done = done;
    r.sha256 = QString(64, 'a');
    r.end = utc(end);
    // Five seconds before the end, which is why the record ending at 10:00:00Z is expected to
    // start at 09:59:55Z.
    r.start = r.end.addSecs(-5);
    r.result = result;
    r.reason = reason;
    // A machine named by a device path is its own port: "/dev/ttyS0" keeps that port, while
    // "lathe" gets /dev/ttyUSB0.
    r.port = QString(machine).startsWith('/') ? machine : "/dev/ttyUSB0";
    r.speed = 9600;
    r.format = "iso";
    r.flow = "rtscts";
    r.user = "op";
    r.host = "pc1";
    return r;
}

// Three transfers on two machines, one of them failed, the sends checked
// against their control, and the service's state of three machines, two with
// no transfer: one idle, one sending (how far, how fast, how long yet), one
// receiving (bytes only).
void fillJournal(const QString& folder) {
    // The order of the three records matters: they get the ids 1, 2 and 3 in turn, and their ends
    // ascend with them, so newest first reads 3, 2, 1 in the expected output.
    TJournal journal(journalIn(folder), false);
    TRecord clean =
        record("/dev/ttyS0", "send", "/nc/O1000.iso", 120, 120, "2026-03-01T08:00:05Z", "done");
    clean.checked = "clean";
    journal.record(clean);
    journal.record(
        record("lathe", "receive", "/srv/O2000.iso", -1, 300, "2026-03-02T09:30:00Z", "done"));
    // Cut short at 200 of 500 bytes, which the table shows as 200/500. The reception above has no
    // announced size and shows just 300.
    TRecord forced = record("/dev/ttyS0", "send", "/nc/O3000.iso", 500, 200, "2026-03-03T10:00:00Z",
                            "line lost", "/dev/ttyS0: the line hung up after 200 bytes");
    forced.checked = "errors";
    journal.record(forced);
    journal.setState(reported("lathe", "idle", utc("2026-03-02T09:30:01Z")));
    // 2100 of 5000 bytes is 42%. The rate 960.25 is shown as 960 B/s in the table and as 960.3 in
    // the JSON, and 65 seconds left as 1:05.
    journal.setState(reported("mill", "sending", utc("2026-03-03T11:00:00Z"), "O5000",
                              "/nc/O5000.iso", 2100, 5000, 960.25, 65));
    // With no size announced there is no percentage and no time left: the table says "3000 B 120
    // B/s", and the JSON has null for announced and seconds_left.
    journal.setState(reported("router", "receiving", utc("2026-03-03T11:30:00Z"), "O6000",
                              "/srv/O6000.iso", 3000, -1, 120.4, -1));
    // The program started next opens the same file from another process, so the queued writes have
    // to be done before this returns.
    journal.flush(10000);
}

// The piece after the last newline is empty and dropped. A line that is not a JSON object still
// adds an empty one to the list, so it shows up in the callers' counts and comparisons instead of
// vanishing.
QList<QJsonObject> jsonLines(const QByteArray& out) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

// A file that cannot be opened reads like an empty one, so this is for comparing with content that
// is not empty.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the path so that a fixture can be made inside a larger expression. The QFile is closed,
// and its bytes written out, when it goes out of scope at the return, before the program is
// started on the path.
QString write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A fixture that cannot be made ends the whole test program, since a result obtained without
    // it would say nothing about the code tested.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Reads the journal the program left through TJournal itself, not through --history, so that the
// transfer tests do not depend on how records are printed. An error is printed as a warning, which
// explains the wrong count the caller then sees.
QList<TRecord> recorded(const QString& folder) {
    const TJournal journal(journalIn(folder), false);
    QString error;
    const QList<TRecord> records = journal.history({}, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return records;
}

} // namespace

// Qt Test calls each slot once, or once per row when a slot of the same name ending in _data
// supplies rows. The class has no fields and each call makes its own temporary folder, so tests
// can run alone or in another order.
class HistoryTest : public QObject {
    Q_OBJECT

private slots:
    // The table an operator reads: end time (local), machine, direction,
    // file, bytes done/announced, result, how a send was checked; newest
    // first, columns aligned.
    void historyAndStatusAsText_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        // A column is as wide as its widest cell, heading included, plus two spaces, so the
        // padding here follows from the rows shown. A change to fillJournal moves the spaces in
        // these expected texts.
        QTest::newRow("--history")
            << QStringList{"--history"}
            << "ID  END                  MACHINE     DIRECTION  FILE            BYTES    RESULT   "
               "  COMPARED  CHECKED  RESTART\n"
               "3   2026-03-03 10:00:00  /dev/ttyS0  send       /nc/O3000.iso   200/500  line lost"
               "  -         errors   -\n"
               "2   2026-03-02 09:30:00  lathe       receive    /srv/O2000.iso  300      done     "
               "  -         -        -\n"
               "1   2026-03-01 08:00:05  /dev/ttyS0  send       /nc/O1000.iso   120/120  done     "
               "  -         clean    -\n";
        // The widths come from the rows left after the filter: with "lathe" alone, the MACHINE
        // column shrinks to its heading. The id stays 2, since it belongs to the record and not to
        // its place in the table.
        QTest::newRow("--machine") << QStringList{"--history", "--machine", "lathe"}
                                   << "ID  END                  MACHINE  DIRECTION  FILE           "
                                      " BYTES  RESULT  COMPARED  CHECKED  RESTART\n"
                                      "2   2026-03-02 09:30:00  lathe    receive    /srv/O2000.iso "
                                      " 300    done    -         -        -\n";
        // A day alone starts at its local midnight, so the transfer of 2 March at 09:30 is in and
        // that of 1 March at 08:00:05 is out.
        QTest::newRow("--since a day")
            << QStringList{"--history", "--since", "2026-03-02"}
            << "ID  END                  MACHINE     DIRECTION  FILE            BYTES    RESULT   "
               "  COMPARED  CHECKED  RESTART\n"
               "3   2026-03-03 10:00:00  /dev/ttyS0  send       /nc/O3000.iso   200/500  line lost"
               "  -         errors   -\n"
               "2   2026-03-02 09:30:00  lathe       receive    /srv/O2000.iso  300      done     "
               "  -         -        -\n";
        // One second after the reception ended at 09:30:00Z, which is enough to leave it out.
        QTest::newRow("--since a date-time in UTC")
            << QStringList{"--history", "--since", "2026-03-02T09:30:01Z"}
            << "ID  END                  MACHINE     DIRECTION  FILE           BYTES    RESULT     "
               "COMPARED  CHECKED  RESTART\n"
               "3   2026-03-03 10:00:00  /dev/ttyS0  send       /nc/O3000.iso  200/500  line lost  "
               "-         errors   -\n";
        // Exactly the end of the newest record, which is still listed: the limit is inclusive.
        QTest::newRow("--since a local date-time")
            << QStringList{"--history", "--since", "2026-03-03 10:00"}
            << "ID  END                  MACHINE     DIRECTION  FILE           BYTES    RESULT     "
               "COMPARED  CHECKED  RESTART\n"
               "3   2026-03-03 10:00:00  /dev/ttyS0  send       /nc/O3000.iso  200/500  line lost  "
               "-         errors   -\n";
        // The rows are the union of machines with a transfer and machines with a state, sorted by
        // name. /dev/ttyS0 has transfers but no state, mill and router a state but no transfer,
        // and what is lacking is a dash. Of the two sends of /dev/ttyS0 the newer one is shown.
        QTest::newRow("--status")
            << QStringList{"--status"}
            << "MACHINE     STATE      SINCE                PROGRAM  PROGRESS               "
               "LAST TRANSFER                                     TO REVIEW\n"
               "/dev/ttyS0  -          -                    -        -                      "
               "2026-03-03 10:00:00 send /nc/O3000.iso line lost  -\n"
               "lathe       idle       2026-03-02 09:30:01  -        -                      "
               "2026-03-02 09:30:00 receive /srv/O2000.iso done   -\n"
               "mill        sending    2026-03-03 11:00:00  O5000    42% 960 B/s 1:05 left  "
               "-                                                 -\n"
               "router      receiving  2026-03-03 11:30:00  O6000    3000 B 120 B/s         "
               "-                                                 -\n";
        QTest::newRow("--status --machine")
            << QStringList{"--status", "--machine", "mill"}
            << "MACHINE  STATE    SINCE                PROGRAM  PROGRESS               "
               "LAST TRANSFER  TO REVIEW\n"
               "mill     sending  2026-03-03 11:00:00  O5000    42% 960 B/s 1:05 left  "
               "-              -\n";
    }
    void historyAndStatusAsText() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        fillJournal(folder.path());
        const Output output = run(folder.path(), arguments);
        QVERIFY2(output.status == 0, output.err.constData());
        // The whole output is compared, so a changed space, an added column or an extra line fails
        // the row.
        QCOMPARE(QString::fromUtf8(output.out), expected);
    }

    // One JSON object per line with every field of the record, times in UTC.
    void historyAsJson() {
        QTemporaryDir folder;
        fillJournal(folder.path());
        const Output output = run(folder.path(), {"--history", "--json"});
        QCOMPARE(output.status, 0);
        const QList<QJsonObject> lines = jsonLines(output.out);
        QCOMPARE(lines.size(), 3);
        // Compared as a whole object: a key added to or dropped from the JSON fails here, not just
        // a changed value.
        const QJsonObject expected{
            {"id", 3},
            {"machine", "/dev/ttyS0"},
            {"direction", "send"},
            {"file", "/nc/O3000.iso"},
            {"program", "O3000"},
            {"announced", 500},
            {"done", 200},
            {"sha256", QString(64, 'a')},
            {"start", "2026-03-03T09:59:55Z"},
            {"end", "2026-03-03T10:00:00Z"},
            {"result", "line lost"},
            {"reason", "/dev/ttyS0: the line hung up after 200 bytes"},
            {"port", "/dev/ttyS0"},
            {"speed", 9600},
            {"format", "iso"},
            {"flow", "rtscts"},
            {"user", "op"},
            {"host", "pc1"},
            {"compared", ""},
            {"compared_with", ""},
            {"checked", "errors"},
            {"restart_from", ""},
        };
        QCOMPARE(lines[0], expected);
        // A reception announces nothing.
        QCOMPARE(lines[1]["direction"].toString(), QString("receive"));
        // The -1 stored for a size that was not announced must not reach a script as a number.
        QVERIFY(lines[1]["announced"].isNull());
        QCOMPARE(lines[2]["end"].toString(), QString("2026-03-01T08:00:05Z"));
    }

    // Every key of a machine, null for what is not known; the last transfer
    // by its uuid and whole.
    void statusAsJson() {
        QTemporaryDir folder;
        fillJournal(folder.path());
        const Output output = run(folder.path(), {"--status", "--json"});
        QCOMPARE(output.status, 0);
        const QList<QJsonObject> lines = jsonLines(output.out);
        // Four lines from three states and two machines with transfers, since lathe has both and
        // is listed once.
        QCOMPARE(lines.size(), 4);
        // A null value differs from a missing key when two objects are compared, so the keys must
        // be present even when nothing is known.
        const QJsonValue null(QJsonValue::Null);
        // The first two objects leave out last_transfer and last, because the uuid is new at each
        // run. The loop below checks and removes them before comparing, while the last two
        // machines have no transfer and list both as null.
        const QList<QJsonObject> expected = {
            {{"machine", "/dev/ttyS0"},
             {"state", null},
             {"since", null},
             {"program", ""},
             {"file", ""},
             {"done", 0},
             {"announced", null},
             {"rate", null},
             {"seconds_left", null},
             {"waiting", QJsonArray()},
             {"last_state", null}},
            {{"machine", "lathe"},
             {"state", "idle"},
             {"since", "2026-03-02T09:30:01Z"},
             {"program", ""},
             {"file", ""},
             {"done", 0},
             {"announced", null},
             {"rate", null},
             {"seconds_left", null},
             {"waiting", QJsonArray()},
             {"last_state", null}},
            {{"machine", "mill"},
             {"state", "sending"},
             {"since", "2026-03-03T11:00:00Z"},
             {"program", "O5000"},
             {"file", "/nc/O5000.iso"},
             {"done", 2100},
             {"announced", 5000},
             {"rate", 960.3},
             {"seconds_left", 65},
             {"last_state", null},
             {"last_transfer", null},
             {"last", null},
             {"waiting", QJsonArray()}},
            {{"machine", "router"},
             {"state", "receiving"},
             {"since", "2026-03-03T11:30:00Z"},
             {"program", "O6000"},
             {"file", "/srv/O6000.iso"},
             {"done", 3000},
             {"announced", null},
             {"rate", 120.4},
             {"seconds_left", null},
             {"last_state", null},
             {"last_transfer", null},
             {"last", null},
             {"waiting", QJsonArray()}},
        };
        for (int i = 0; i < 4; ++i) {
            QJsonObject line = lines[i];
            // The first two lines, /dev/ttyS0 and lathe, are the machines with a transfer.
            if (i < 2) {
                // A uuid, and the record it names.
                QCOMPARE(line["last_transfer"].toString().size(), 36);
                // For /dev/ttyS0 this must be O3000, the later of its two sends, not O1000.
                QCOMPARE(line["last"].toObject()["file"].toString(),
                         i == 0 ? QString("/nc/O3000.iso") : QString("/srv/O2000.iso"));
                QCOMPARE(line["last"].toObject()["sha256"].toString(), QString(64, 'a'));
                line.remove("last_transfer");
                line.remove("last");
            }
            QCOMPARE(line, expected[i]);
        }
    }

    // Names and reasons come from files and peers: whatever they hold comes
    // out of the JSON as it went in, one object per line.
    void anyTextSurvivesTheJson() {
        QTemporaryDir folder;
        // Holds what JSON has to escape (backslash, quote, newline, tab, control characters) and
        // what it must carry through: DEL, an accented letter, the line separator U+2028 and a
        // character that takes two UTF-16 units.
        const QString odd = QString::fromUtf8("C:\\nc\\\"O1\"\n\t\x01\x1f\x7f pi\u00e8ce "
                                              "\u2028\U0001F527.iso");
        {
            TJournal journal(journalIn(folder.path()), false);
            // The odd text is the reason of this record and the machine and file of the next. The
            // next ends a minute later, so it is lines[0] and this one lines[1].
            journal.record(record("lathe", "receive", "x", -1, 1, "2026-03-02T09:30:00Z",
                                  "file failed", qPrintable(odd)));
            TRecord named = record("mill", "send", "y", 1, 1, "2026-03-02T09:31:00Z", "done");
            named.file = odd;
            named.machine = odd;
            journal.record(named);
            journal.flush(10000);
        }
        const Output output = run(folder.path(), {"--history", "--json"});
        QCOMPARE(output.status, 0);
        // The odd text contains a newline. If it came out raw there would be more than two here,
        // and a script reading line by line would get broken objects.
        QCOMPARE(output.out.count('\n'), 2);
        const QList<QJsonObject> lines = jsonLines(output.out);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]["machine"].toString(), odd);
        QCOMPARE(lines[0]["file"].toString(), odd);
        QCOMPARE(lines[1]["reason"].toString(), odd);
    }

    // A name or a reason holding what a terminal acts on (a clipboard write,
    // a cleared screen, a one-character CSI, a forged row, a reversed name)
    // reaches the terminal of --history and --status as escapes; the JSON
    // gives it back as it was, with nothing raw in its lines either.
    void controlsReachTheTerminalEscaped_data() {
        QTest::addColumn<QString>("hostile");
        QTest::addColumn<QString>("shown");
        QTest::newRow("clipboard write")
            << QString("O1\x1b]52;c;cHduZWQ=\x07") << "O1\\x1b]52;c;cHduZWQ=\\x07";
        QTest::newRow("cleared screen") << QString("O1\x1b[2J") << "O1\\x1b[2J";
        QTest::newRow("C1 CSI") << QString::fromUtf8("O1\u009b2J") << "O1\\u009b2J";
        // The carriage return and newline inside a name are escaped as well, otherwise the rest of
        // the name would stand on a line of its own and look like another transfer.
        QTest::newRow("forged row") << QString("O1\r\n2026-03-01 08:00:05  mill")
                                    << "O1\\x0d\\x0a2026-03-01 08:00:05  mill";
        QTest::newRow("DEL and SOH") << QString::fromUtf8("O1\x7f\x01") << "O1\\x7f\\x01";
        QTest::newRow("reversed name")
            << QString::fromUtf8("\u202eosi.1000O\u2066") << "\\u202eosi.1000O\\u2066";
    }
    void controlsReachTheTerminalEscaped() {
        QFETCH(QString, hostile);
        QFETCH(QString, shown);
        QTemporaryDir folder;
        {
            TJournal journal(journalIn(folder.path()), false);
            TRecord named = record("mill", "send", "", 5, 5, "2026-03-02T09:31:00Z", "done");
            named.machine = hostile;
            named.file = hostile;
            journal.record(named);
            // The same text is the machine, the program and the file of the live state, so
            // --status prints it in several columns and each has to escape it.
            journal.setState(reported(hostile, "sending", utc("2026-03-02T09:32:00Z"), hostile,
                                      hostile, 1, 5, 1, 4));
            journal.flush(10000);
        }
        // What a character other than a line's end must not be on a terminal.
        const auto acted = [](QChar c) {
            const char16_t u = c.unicode();
            // Matches the C0 controls apart from CR and LF, then DEL and the C1 controls up to
            // 0x9f, then the marks that change text direction, U+202A to U+202E and U+2066 to
            // U+2069. CR and LF are let through because the table's own line ends contain them.
            // All of these are single UTF-16 units, so testing one QChar at a time is enough.
            return (u < 0x20 && u != '\r' && u != '\n') || (u >= 0x7f && u < 0xa0) ||
                   (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        };
        for (const char* option : {"--history", "--status"}) {
            Pty terminal;
            // Held open as a shell would, so that what was written stays to be read.
            const int slave = ::open(QFile::encodeName(terminal.slavePath()).constData(),
                                     O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(slave >= 0);
            auto process = std::make_unique<QProcess>();
            // The program's output is a real terminal here, not a pipe, so it takes the path an
            // operator gets. The text then has to be read from the terminal object, and output.out
            // stays empty. This must be set before the process starts.
            process->setStandardOutputFile(terminal.slavePath());
            process = start(folder.path(), {option}, std::move(process));
            const Output output = finish(*process);
            const QString screen = QString::fromUtf8(terminal.read(5000));
            ::close(slave);
            QCOMPARE(output.status, 0);
            QVERIFY2(screen.contains(shown), qPrintable(option + (": " + screen)));
            QVERIFY2(std::none_of(screen.cbegin(), screen.cend(), acted),
                     qPrintable(option + (": " + screen)));
        }
        const Output json = run(folder.path(), {"--history", "--json"});
        QCOMPARE(json.status, 0);
        // value(0) gives an empty object when there is no line, so a missing record fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(jsonLines(json.out).value(0)["file"].toString(), hostile);
        const QString line = QString::fromUtf8(json.out.trimmed());
        // Without its final newline the line must hold no raw control character, though this
        // output goes to a pipe and not to a terminal.
        QVERIFY2(std::none_of(line.cbegin(), line.cend(), acted), json.out.constData());
    }

    // A user who has never made a transfer has an empty journal, not an
    // error, and reading it makes none.
    void noJournalYetIsAnEmptyHistory() {
        QTemporaryDir folder;
        const Output history = run(folder.path(), {"--history", "--json"});
        QCOMPARE(history.status, 0);
        QCOMPARE(history.out, QByteArray());
        const Output status = run(folder.path(), {"--status", "--json"});
        QCOMPARE(status.status, 0);
        QCOMPARE(status.out, QByteArray());
        // The data folder's own directory is checked, not just the file in it, so that a reading
        // which creates the directory and stops there is noticed too.
        QVERIFY(!QFileInfo::exists(QDir(folder.path()).filePath("Tarvelon")));
    }

    // What the journal asked for is not: a journal named that is not there,
    // a machine it does not know. Each is said, exit status 1, and nothing
    // is made.
    void whatIsNotThereIsSaid_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        for (const QString reading : {"--history", "--status"}) {
            // "@" stands for the temporary folder, which does not exist yet when the rows are
            // made. The test puts its path in both the arguments and the expected message.
            QTest::addRow("%s of a journal not there", qPrintable(reading))
                << QStringList{reading, "--journal-url", "@/no/such/dir/j.sqlite"}
                << "cannot read the journal: @/no/such/dir/j.sqlite: there is no such file";
            QTest::addRow("%s of an unknown machine", qPrintable(reading))
                << QStringList{reading, "--machine", "nosuch", "--journal-url", "@/j.sqlite"}
                << "no machine named nosuch in the journal @/j.sqlite (it knows /dev/ttyS0, lathe, "
                   "mill, router)";
        }
        QTest::newRow("a machine in an empty journal")
            << QStringList{"--status", "--machine", "lathe", "--journal-url", "@/empty.sqlite"}
            << "no machine named lathe in the journal @/empty.sqlite (it knows none yet)";
    }
    void whatIsNotThereIsSaid() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QTemporaryDir folder;
        fillJournal(folder.path());
        // Moves the journal away from its default place, so that an answer naming its machines can
        // only come from the file given with --journal-url.
        QVERIFY(QFile::rename(journalIn(folder.path()), folder.filePath("j.sqlite")));
        write(folder.filePath("empty.sqlite"), QByteArray());
        arguments.replaceInStrings("@", folder.path());
        const Output output = run(folder.path(), arguments);
        QCOMPARE(output.status, 1);
        QCOMPARE(output.out, QByteArray());
        // The whole error output is compared: one line with the program's name in front and
        // nothing after it.
        QCOMPARE(QString::fromUtf8(output.err),
                 "tarvelon: " + said.replace("@", folder.path()) + "\n");
        // "no" is the first missing directory of /no/such/dir/j.sqlite, so its absence shows that
        // no part of the path was created.
        QVERIFY(!QFileInfo::exists(folder.filePath("no")));
        // Still zero bytes: looking for a machine in the empty file must not write tables into it.
        QCOMPARE(QFileInfo(folder.filePath("empty.sqlite")).size(), 0);
    }

    // An existing file that holds no journal yet (made empty by hand, or
    // by a program that has not written yet) is read as an empty journal,
    // and left as it was: a reader never writes.
    void anEmptyFileIsReadAndLeftAsItIs_data() {
        QTest::addColumn<QString>("reading");
        QTest::newRow("--history") << "--history";
        QTest::newRow("--status") << "--status";
    }
    void anEmptyFileIsReadAndLeftAsItIs() {
        QFETCH(QString, reading);
        QTemporaryDir folder;
        const QString empty = write(folder.filePath("empty.sqlite"), QByteArray());
        const Output output = run(folder.path(), {reading, "--json", "--journal-url", empty});
        QCOMPARE(output.status, 0);
        QCOMPARE(output.out, QByteArray());
        QCOMPARE(output.err, QByteArray());
        QCOMPARE(QFileInfo(empty).size(), 0);
        // SQLite can leave side files next to a database it opens. The folder must hold the empty
        // file and no other.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"empty.sqlite"});
    }

    // A password on the command line is seen by every user in ps: it is
    // said where it belongs, and never echoed, even where it holds a '/'.
    void aPasswordInTheUrlIsAdvisedAgainst_data() {
        QTest::addColumn<QString>("url");
        // The host is a percent-encoded path, /no/such, which PostgreSQL's client takes as a
        // directory holding a socket. The connection fails at once, without a network or a server.
        QTest::newRow("unreachable") << "postgresql://me:s3cret@%2Fno%2Fsuch/db";
        QTest::newRow("a slash in it") << "postgresql://me:s3/cret@%2Fno%2Fsuch:5x/db";
    }
    void aPasswordInTheUrlIsAdvisedAgainst() {
        QFETCH(QString, url);
        QTemporaryDir folder;
        const Output output = run(folder.path(), {"--history", "--journal-url", url});
        QVERIFY(output.status != 0);
        // The two sides must agree: the first URL has to bring the advice about ~/.pgpass, and the
        // second, with 5x where the port should be, must not.
        QVERIFY2(output.err.contains("~/.pgpass") == !url.contains("5x"), output.err.constData());
        // Both halves are looked for separately, because a message that cut the URL at the slash
        // could show one half without the other.
        QVERIFY2(!output.err.contains("s3") && !output.err.contains("cret"),
                 output.err.constData());
    }

    // What ps shows is the process's arguments as it holds them now: once
    // the program is connecting, the password is gone from them, whatever it
    // holds and however the option is written.
    void aPasswordLeavesTheListOfProcesses_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("joined");
        QTest::newRow("--journal-url URL") << "s3cret" << false;
        QTest::newRow("--journal-url=URL") << "s3cret" << true;
        QTest::newRow("a slash and an at sign in it") << "s3/c@ret" << false;
    }
    void aPasswordLeavesTheListOfProcesses() {
        QFETCH(QString, password);
        QFETCH(bool, joined);
        // A server that never answers: the kernel takes the connection, and
        // the program waits there for the server's first word.
        QTcpServer silent;
        // No port is given, so the system picks a free one, and serverPort puts it in the URL.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString url =
            QString("postgresql://me:%1@127.0.0.1:%2/db").arg(password).arg(silent.serverPort());
        QTemporaryDir folder;
        const auto process =
            start(folder.path(), joined ? QStringList{"--history", "--journal-url=" + url}
                                        : QStringList{"--history", "--journal-url", url});
        // The arrival of the connection is the signal that the program has dealt with its
        // arguments. Reading them earlier would race with its start.
        QVERIFY(silent.waitForNewConnection(30000));
        // Linux builds this file from the live process's memory, so it shows the arguments as they
        // are now and exists only while the process does. The silent server keeps the program
        // waiting meanwhile.
        QFile arguments(QString("/proc/%1/cmdline").arg(process->processId()));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        const QByteArray shown = arguments.readAll();
        // The start of the URL must still be there, which proves that the right arguments were
        // read and that the option was not simply missing. All three passwords begin with "s3".
        QVERIFY2(shown.contains("postgresql://me:") && !shown.contains("s3"), shown.constData());
        // The program would go on waiting for the server's answer, so it is ended here rather than
        // by finish.
        process->kill();
        process->waitForFinished();
    }

    // The journal the settings file names in [Journal], or --journal-url.
    void theJournalChosen_data() {
        QTest::addColumn<bool>("bySettings");
        QTest::newRow("Journal= in [Journal]") << true;
        QTest::newRow("--journal-url") << false;
    }
    void theJournalChosen() {
        QFETCH(bool, bySettings);
        QTemporaryDir folder;
        // The filled journal lies outside the program's data folder, whose default journal does
        // not exist. The three records can thus come only from the journal chosen.
        QTemporaryDir elsewhere;
        fillJournal(elsewhere.path());
        QStringList arguments{"--history", "--json"};
        if (bySettings) {
            const QString settings =
                write(folder.filePath("shop.INI"),
                      "[Journal]\nJournal=" + journalIn(elsewhere.path()).toUtf8() + "\n");
            // Follows the missing none.INI that start puts first, and must override it for this
            // row to pass.
            arguments << "--settings" << settings;
        } else {
            arguments << "--journal-url" << journalIn(elsewhere.path());
        }
        const Output output = run(folder.path(), arguments);
        QCOMPARE(output.status, 0);
        QCOMPARE(jsonLines(output.out).size(), 3);
    }

    // Errors in the command line itself end with status 2, apart from the 1 used when a
    // well-formed command cannot read its journal. The message is a fragment, so the wording
    // around it may change.
    void wrongCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("a day that is none")
            << QStringList{"--history", "--since", "2026-02-30"} << 2 << "--since";
        QTest::newRow("a word for a date")
            << QStringList{"--history", "--since", "yesterday"} << 2 << "--since";
        QTest::newRow("a month alone")
            << QStringList{"--history", "--since", "2026-03"} << 2 << "--since";
        QTest::newRow("a time past 24 h")
            << QStringList{"--history", "--since", "2026-03-01T25:00"} << 2 << "--since";
        QTest::newRow("both readings")
            << QStringList{"--history", "--status"} << 2 << "--history or --status";
        QTest::newRow("a filter without a reading")
            << QStringList{"--machine", "lathe"} << 2 << "--machine goes with";
        QTest::newRow("--since with --status")
            << QStringList{"--status", "--since", "2026-03-01"} << 2 << "--since goes with";
        QTest::newRow("a reading and a transfer")
            << QStringList{"--history", "--send", "x"} << 2 << "makes no transfer";
        QTest::newRow("a malformed URL")
            << QStringList{"--history", "--journal-url", "postgresql://"} << 2 << "--journal-url";
    }
    void wrongCommandLines() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const Output output = run(folder.path(), arguments);
        QCOMPARE(output.status, status);
        QVERIFY2(output.err.contains(message.toUtf8()), output.err.constData());
        // A script that reads standard output must not mistake an error for data: the message
        // belongs on the error stream.
        QCOMPARE(output.out, QByteArray());
    }

    // A journal that cannot be read: exit status 1 and why.
    void anUnreadableJournal_data() {
        QTest::addColumn<QString>("reading");
        QTest::newRow("--history") << "--history";
        QTest::newRow("--status") << "--status";
    }
    void anUnreadableJournal() {
        QFETCH(QString, reading);
        QTemporaryDir folder;
        // Not empty and without SQLite's header, so it is no database at all. A file of zero bytes
        // is different: SQLite takes it as an empty database, and the tests above expect status 0
        // for it.
        const QString garbage = write(folder.filePath("garbage.sqlite"), QByteArray(4096, 'x'));
        const Output output = run(folder.path(), {reading, "--journal-url", garbage});
        QCOMPARE(output.status, 1);
        QVERIFY2(output.err.startsWith("tarvelon: cannot read the journal: "),
                 output.err.constData());
        QCOMPARE(output.err.count('\n'), 1);
    }

    // A transfer from the command line leaves its record when it ends: the
    // file sent, or the file the reception was saved as.
    // Its machine is the one --machine names, else this host and the port;
    // the machine's live state is left in the journal beside the record.
    void aSendLeavesItsRecord_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("machine"); // "": the default
        QTest::newRow("default name") << QStringList() << QString();
        QTest::newRow("--machine") << QStringList{"--machine", "Tour 2"} << "Tour 2";
    }
    void aSendLeavesItsRecord() {
        QFETCH(QStringList, options);
        QFETCH(QString, machine);
        Pty pty;
        QTemporaryDir folder;
        const QByteArray program = "%\nO1000\nN10 G00 X0\nM30\n";
        const QString path = write(folder.filePath("O1000.iso"), program);
        // A second of margin on this side and on the other lets a stored time be coarser than the
        // clock: 12:00:00.7 kept as 12:00:00 still falls inside.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // The expected default comes from the same function the program's code offers, since it
        // depends on the host and on the terminal's path, which change from run to run.
        if (machine.isEmpty())
            machine = TLigne::MachineParDefaut(pty.slavePath());
        const auto process = start(
            folder.path(),
            QStringList{"--send", path, "--port", pty.slavePath(), "--speed", "115200"} + options);
        // The line carries one byte more than the file. The text is 23 bytes, so 24 are read here,
        // yet the record must say 23 for both announced and done.
        QCOMPARE(pty.readExactly(program.size() + 1, 10000).size(), program.size() + 1);
        const Output output = finish(*process);
        QVERIFY2(output.status == 0, output.err.constData());
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        const QList<TRecord> records = recorded(folder.path());
        QCOMPARE(records.size(), 1);
        const TRecord& r = records.first();
        QCOMPARE(r.direction, QString("send"));
        QCOMPARE(r.file, path);
        QCOMPARE(r.machine, machine);
        QCOMPARE(r.port, pty.slavePath());
        QCOMPARE(r.announced, int64_t(program.size()));
        QCOMPARE(r.done, int64_t(program.size()));
        QCOMPARE(r.result, QString("done"));
        // The digest is that of the file's bytes, without the extra byte seen on the line.
        QCOMPARE(r.sha256,
                 QString::fromLatin1(
                     QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(r.speed, 115200);
        QCOMPARE(r.format, QString("iso"));
        QVERIFY(before <= r.start && r.start <= r.end && r.end <= after);
        const QList<TMachineState> states = TJournal(journalIn(folder.path()), false).states();
        // One state, however often it changed during the transfer: the row of a machine is
        // replaced, and after the end it reads idle.
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().machine, machine);
        QCOMPARE(states.first().state, QString("idle"));
    }

    void aReceptionLeavesTheFileItWasSavedAs() {
        Pty pty;
        QTemporaryDir folder;
        const auto process = start(folder.path(), {"--receive", "O2000.iso", "--port",
                                                   pty.slavePath(), "--format", "iso"});
        QByteArray errors;
        // waitForReadyRead watches the current read channel, which is standard output by default.
        // Without this line the message on the error stream would not end the wait.
        process->setReadChannel(QProcess::StandardError);
        // Each pass waits up to 10 seconds for more text and the loop stops at the first wait that
        // brings none. Nothing is written to the line until the program has said it is waiting for
        // it.
        while (!errors.contains("waiting for the program") && process->waitForReadyRead(10000))
            errors += process->readAllStandardError();
        QVERIFY2(errors.contains("waiting for the program"), errors.constData());
        // Ends with a control byte, DC3. The checks below expect it to be counted in done and kept
        // in the saved file like the others.
        const QByteArray punched = "%\nO2000\nN10 G01 X5\nM30\n\x13";
        QVERIFY(pty.write(punched));
        QCOMPARE(finish(*process).status, 0);

        const QList<TRecord> records = recorded(folder.path());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].direction, QString("receive"));
        // The name given was relative, and the record must hold the full path, which still means
        // something when read from another directory.
        QCOMPARE(records[0].file, folder.filePath("O2000.iso"));
        QCOMPARE(records[0].done, int64_t(punched.size()));
        QCOMPARE(records[0].announced, int64_t(-1));
        QCOMPARE(records[0].result, QString("done"));
        QCOMPARE(contents(folder.filePath("O2000.iso")), punched);
    }

    // A journal that cannot be written holds nothing up: the send is done,
    // and one line says so.
    void aJournalThatCannotBeWrittenIsSaidOnce() {
        Pty pty;
        QTemporaryDir folder;
        const QByteArray program = "%\nO1000\nM30\n";
        const QString path = write(folder.filePath("O1000.iso"), program);
        // A folder where a file is: nothing can be made there.
        const QString blocked = write(folder.filePath("blocked"), "x") + "/sub/journal.sqlite";
        const auto process = start(folder.path(), {"--send", path, "--port", pty.slavePath(),
                                                   "--speed", "115200", "--journal-url", blocked});
        QCOMPARE(pty.readExactly(program.size() + 1, 10000).size(), program.size() + 1);
        const Output output = finish(*process);
        // The transfer decides the exit status, so a journal that fails leaves it at 0 and the
        // error line is the sole sign.
        QCOMPARE(output.status, 0);
        const QByteArray& errors = output.err;
        QCOMPARE(errors.count("the journal cannot be written"), 1);
    }
};

// Runs the tests on a QCoreApplication, so they need no display, while process and socket waits
// still work.
QTEST_GUILESS_MAIN(HistoryTest)
#include "test_history.moc"
