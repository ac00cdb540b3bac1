// The service as a machine tool's control meets it: a pseudo-terminal as the
// line, the control punching programs and requests out and reading answers,
// and the files the service leaves in its folders.
#include "journal/Journal.h"
#include "program/Restart.h"
#include "service/LogLine.h"
#include "service/Storage.h"
#include "tests/support/FanucPunch.h"
#include "tests/support/FanucReader.h"
#include "tests/support/Ser2net.h"
#include "tests/support/ServedMachine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <unistd.h>

namespace {

// Ends every answer the tests read back: the expected bytes are the program followed by this one.
// A program on its way in has other framing, 0x12 before the text and 0x14 after it.
constexpr char DC3 = 0x13;

// Builds a program with no motion, whose comment carries the message. It serves in both
// directions: punched, the comment is what the control asks, and as an expected answer it is the
// text the service sends back when it has no program to send.
QByteArray request(const QByteArray& comment) {
    return "%\nO9999 (" + comment + ")\nM30\n%\n";
}

// Numbers the blocks in tens and gives each its own X, so program("O1234", 2) holds N10 G01 X1
// F200 and N20 G01 X2 F200 between the head and M30. Tests use the block count as an edition
// number: two editions under one head differ in their bytes, and a stored file tells which punch
// it came from. With 0 blocks only the head and the end remain.
QByteArray program(const QByteArray& head, int blocks = 3) {
    QByteArray text = "%\n" + head + "\n";
    for (int i = 1; i <= blocks; ++i)
        text += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + " F200\n";
    return text + "M30\n%\n";
}

// Counts the timer events of the whole program while it exists.
class TimerEvents : public QObject {
public:
    // A filter on the application object sees the events of every object in the main thread, so no
    // timer has to be known by name. It needs the application to exist already, which the main
    // macro at the end of the file provides.
    TimerEvents() { QCoreApplication::instance()->installEventFilter(this); }
    // Adds 1 for a timer event and 0 for another. It returns false so that each event still
    // reaches its receiver; returning true would swallow the timers and stop the service under
    // test.
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Timer;
        return false;
    }
    // Set back to 0 by the test at the start of each stretch it measures.
    int count = 0;
};

} // namespace

// Plays the control's side of the line against a running service, one private slot to a test, with
// the matching _data slot giving the rows it is run with. A test that runs the service builds its
// own ServedMachine from settings, puts files in its folders, calls start() and waits for the
// "listening" event before it punches, since what is punched before the line is armed is dropped.
// It then waits on the transfers, states and events the service reports, and only afterwards
// compares the folders and the bytes read from the line. start() gives back an empty text when the
// service runs and the reason when it cannot. Waiting goes through until(), because the service
// works only while events are processed.
class ServiceTest : public QObject {
    Q_OBJECT

private slots:
    // The name a received program is stored under, from its text.
    void receivedProgramsAreNamedByTheirText_data() {
        // Each row gives a text, the line's settings and the file name expected. The name is
        // matched as a wildcard, for the rows where the service makes up a name and only its shape
        // is known.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("com");
        QTest::addColumn<QString>("name");
        QTest::newRow("program number") << program("O1234 (FLANGE)") << QByteArray() << "O1234.iso";
        QTest::newRow("number after a comment")
            << program("(FROM THE MILL)\nO0042") << QByteArray() << "O0042.iso";
        // The same number as in the first row: the line's format alone turns the suffix from .iso
        // into .bin.
        QTest::newRow("number, binary line")
            << program("O1234") << QByteArray("Bits=8\nParite=0") << "O1234.bin";
        QTest::newRow("Fanuc name") << program("<FLANGE_2>") << QByteArray() << "FLANGE_2.iso";
        QTest::newRow("Siemens") << QByteArray("%_N_SHAFT_MPF\n;$PATH=/_N_MPF_DIR\nG0 X0\nM30\n")
                                 << QByteArray() << "SHAFT.MPF";
        QTest::newRow("Heidenhain, NUL leader")
            << QByteArray("\0\0\0 0 BEGIN PGM 1234 MM\n1 L X+0 R0 FMAX\n2 END PGM 1234 MM\n", 52)
            << QByteArray("Bits=8\nParite=0") << "1234.H";
        QTest::newRow("no name") << program("G90") << QByteArray() << "received-*.iso";
        // A name that could lead out of the folder, or hide the file as the next row's would, is
        // not cleaned up and used. The program is stored all the same, under a made-up name like
        // one without any.
        QTest::newRow("a name with a folder")
            << program("<../../etc/cron.d/x>") << QByteArray() << "received-*.iso";
        QTest::newRow("a name with a dot first")
            << program("<.profile>") << QByteArray() << "received-*.iso";
    }
    void receivedProgramsAreNamedByTheirText() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, com);
        QFETCH(QString, name);
        ServedMachine machine({}, com);
        QCOMPARE(machine.start(0.3), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(text);
        // The transfer is reported once the program is stored, so the folder is read only after
        // this wait.
        QVERIFY(ServedMachine::until([&] { return !machine.transfers.isEmpty(); }));
        const QStringList stored = folderNames(machine.received());
        QCOMPARE(stored.size(), 1);
        // The pattern is anchored at both ends and its dots are literal, so a row without an
        // asterisk accepts that one name and nothing longer.
        QVERIFY2(QRegularExpression::fromWildcard(name).match(stored.first()).hasMatch(),
                 qPrintable(stored.first()));
        // An ISO program is stored without the line's framing codes; a
        // binary one as it came.
        QCOMPARE(fileBytes(QDir(machine.received()).filePath(stored.first())),
                 com.isEmpty() ? text : '\x12' + text + '\x14');
        QCOMPARE(machine.transfers.first().fichier,
                 QDir(machine.received()).filePath(stored.first()));
        QCOMPARE(machine.transfers.first().sens, TIssue::Sens::Reception);
        // Rows without line settings run on the default line, which is an ISO one; the rows with 8
        // bits and no parity are the binary ones.
        QCOMPARE(machine.transfers.first().ligne.format,
                 com.isEmpty() ? TConfigLigne::Format::Iso : TConfigLigne::Format::Binaire);
        QVERIFY(machine.transfers.first().fait());
    }

    // The control may begin its next program as soon as one is stored: what
    // it sent before the service armed again is that program's beginning.
    void aProgramPunchedRightAfterAnotherIsKept() {
        ServedMachine machine;
        QCOMPARE(machine.start(0.3), QString());
        QVERIFY(machine.said("listening"));
        // Punches from inside the event itself, so the second program is on the line before the
        // service has gone on to arm again. The condition names O1000, so the event for O2000 does
        // not set off another punch.
        QObject::connect(&machine.service(), &TService::evenement, [&](const QString& line) {
            if (line.contains("received O1000"))
                machine.punch(program("O2000"));
        });
        machine.punch(program("O1000"));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        // Two files, and the second one whole: bytes lost at the start of O2000 would have cost it
        // its number and so its name.
        QCOMPARE(folderNames(machine.received()), QStringList({"O1000.iso", "O2000.iso"}));
        QCOMPARE(fileBytes(machine.path("Received/O2000.iso")), program("O2000"));
    }

    // Armed and waiting, the service sleeps on the line: no timer runs
    // until the control punches, and none once the program is stored.
    void anArmedServiceSleepsUntilTheLineHasSomething() {
        // Made before the machine, so it is already counting when the service starts.
        TimerEvents timers;
        ServedMachine machine;
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        // Discards the timers of starting up; only what runs while the line is idle counts from
        // here.
        timers.count = 0;
        // The condition never holds, so this just lets events run for the full 1500 ms. The wait
        // itself must cause no timer events, or the count below would not be 0.
        ServedMachine::until([] { return false; }, 1500);
        QCOMPARE(timers.count, 0);
        machine.punch(program("O1234"));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 1; }));
        // Shows that the counter does see the service's timers during a reception; without this
        // the zeros before and after would prove nothing.
        QVERIFY(timers.count > 0);
        // The program can be reported before the line is armed again, and timers may still run in
        // between. The second quiet stretch starts only once the state is back to Arme.
        QVERIFY(ServedMachine::until([&] { return machine.states.last() == TEtatLigne::Arme; }));
        timers.count = 0;
        ServedMachine::until([] { return false; }, 1500);
        QCOMPARE(timers.count, 0);
    }

    // Each reception of a program replaces the one before, which is kept as
    // cp --backup=numbered would keep it, up to Versions of them.
    void aReplacedProgramIsKeptAsANumberedBackup_data() {
        QTest::addColumn<QByteArray>("versions");
        QTest::addColumn<QStringList>("names");
        // Goes with names, position by position: the edition, and so the number of blocks, that
        // each file must hold.
        QTest::addColumn<QList<int>>("editions");
        // Three receptions make two replacements: edition 1 moves to ~1~, edition 2 to ~2~, and
        // edition 3 keeps the plain name. The highest number is the most recent backup.
        QTest::newRow("default") << QByteArray()
                                 << QStringList{"O1234.iso", "O1234.iso.~1~", "O1234.iso.~2~"}
                                 << QList<int>{3, 1, 2};
        // Only one backup may stay, so ~1~ goes when ~2~ is made. The numbers are not moved down:
        // the one left is still ~2~, with edition 2 in it.
        QTest::newRow("Versions=1")
            << QByteArray("Versions=1") << QStringList{"O1234.iso", "O1234.iso.~2~"}
            << QList<int>{3, 2};
        QTest::newRow("Versions=0")
            << QByteArray("Versions=0") << QStringList{"O1234.iso"} << QList<int>{3};
    }
    void aReplacedProgramIsKeptAsANumberedBackup() {
        QFETCH(QByteArray, versions);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, editions);
        ServedMachine machine(versions);
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        // The edition is at once the number of blocks punched and the number of transfers due by
        // then. Waiting for each one keeps the receptions in order, which the backup numbers
        // depend on.
        for (int edition = 1; edition <= 3; ++edition) {
            machine.punch(program("O1234", edition));
            QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == edition; }));
        }
        QCOMPARE(folderNames(machine.received()), names);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(fileBytes(QDir(machine.received()).filePath(names[i])),
                     program("O1234", editions[i]));
    }

    // A reception cut short by the line is stored beside the good program,
    // never over it; the line comes back by itself.
    void aLineLostAndBackLeavesTheGoodProgramWhole() {
        // The service is given a link's name as its line, not the pseudo-terminal's own. A new
        // pseudo-terminal can then take the old one's place under the same name, as a replugged
        // adapter would.
        QTemporaryDir links;
        const QString line = links.filePath("ttyCNC");
        ServedMachine machine({}, {}, line);
        // The link must be there before start(), which opens the line by this name.
        QVERIFY(QFile::link(machine.pty->slavePath(), line));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening on " + line));
        const QByteArray good = program("O1234", 4);
        machine.punch(good);
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 1; }));

        // Starts with the framing code 0x12 and stops in the middle of a block, with neither the
        // closing % nor 0x14. It is written straight to the line, since punch() sends whole
        // programs.
        const QByteArray part = "\x12%\nO1234\nN10 G01 X7";
        machine.pty->write(part);
        // The service must have begun receiving before the line is taken away, or there would be
        // no cut reception to store. contains() comes first because last() needs a list that is
        // not empty.
        QVERIFY(ServedMachine::until([&] {
            return machine.states.contains(TEtatLigne::Reception) &&
                   machine.states.last() == TEtatLigne::Reception;
        }));
        machine.pty->closeMaster();
        QVERIFY(machine.said("line lost on " + line));
        // A reception that fails is reported as a transfer too, so the count goes to 2 and the
        // result tells it apart.
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        QCOMPARE(machine.transfers[1].resultat, TIssue::Resultat::LignePerdue);
        QCOMPARE(fileBytes(QDir(machine.received()).filePath("O1234.iso")), good);
        // Everything that arrived is kept, down to the half-written X7. mid(1) takes off only the
        // leading 0x12, which is not stored on an ISO line.
        QCOMPARE(fileBytes(QDir(machine.received()).filePath("O1234.iso.incomplete")), part.mid(1));
        QCOMPARE(machine.states.last(), TEtatLigne::LignePerdue);

        // Plugged back, at the same name.
        machine.pty = std::make_unique<Pty>();
        // The old link still points at the pseudo-terminal that is gone, and link() does not
        // replace an existing name, so it is removed first.
        QFile::remove(line);
        QVERIFY(QFile::link(machine.pty->slavePath(), line));
        QVERIFY(machine.said("reopened " + line, 10000));
        machine.punch(program("O1234", 5));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 3; }));
        QCOMPARE(fileBytes(QDir(machine.received()).filePath("O1234.iso")), program("O1234", 5));
        // The good program becomes backup ~1~ only now, replaced by a complete one. The incomplete
        // file took no backup number and stays where it was.
        QCOMPARE(fileBytes(QDir(machine.received()).filePath("O1234.iso.~1~")), good);
        QCOMPARE(folderNames(machine.received()),
                 (QStringList{"O1234.iso", "O1234.iso.incomplete", "O1234.iso.~1~"}));
    }

    // The control punches a request; after RequestDelay it reads the answer,
    // byte for byte, and nothing else. Nothing outside Programs is ever sent.
    void aRequestIsAnswered_data() {
        // Each row pairs a request's comment with the exact bytes due back. That is the file's
        // content when file is set, and otherwise a message program built with request(). The
        // files the rows speak of are written by the test itself.
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QByteArray>("answer"); // without the closing DC3
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("result"); // of the request's and the answer's records
        QTest::addColumn<QString>("file");   // the file of Programs sent, or none
        const QByteArray flange = program("O1234 (FLANGE)");
        const QByteArray shaft = program("O4321 (SHAFT)");
        const QByteArray longName(10000, 'A');
        QTest::newRow("by number") << QByteArray("SEND O1234") << flange << "sending"
                                   << "done"
                                   << "O1234.iso";
        QTest::newRow("by exact name") << QByteArray("SEND shaft.nc") << shaft << "sending"
                                       << "done"
                                       << "shaft.nc";
        // Asked in capitals, the file is still found under its lower-case name, and the records
        // give the name as it is on disk.
        QTest::newRow("by name, upper case") << QByteArray("SEND SHAFT.NC") << shaft << "sending"
                                             << "done"
                                             << "shaft.nc";
        // No file is named O4321. The number stands inside shaft.nc, so the service has to look
        // into the programs and not only at their names.
        QTest::newRow("by first program number") << QByteArray("SEND O4321") << shaft << "sending"
                                                 << "done"
                                                 << "shaft.nc";
        QTest::newRow("not found")
            << QByteArray("SEND O7777") << request("NOT FOUND O7777") << "NOT FOUND O7777"
            << "not found" << QString();
        // The one file with this number is O5555.iso.~1~, and backups are left out of the search.
        QTest::newRow("a backup is no program")
            << QByteArray("SEND O5555") << request("NOT FOUND O5555") << "NOT FOUND O5555"
            << "not found" << QString();
        // O2000.iso and O2000.nc both answer to this number. Neither is preferred: the control is
        // told so and gets no program.
        QTest::newRow("ambiguous")
            << QByteArray("SEND O2000") << request("AMBIGUOUS O2000") << "AMBIGUOUS O2000"
            << "refused" << QString();
        QTest::newRow("parent folder")
            << QByteArray("SEND ../secret.iso") << request("REFUSED ../SECRET.ISO OUTSIDE PROGRAMS")
            << "OUTSIDE PROGRAMS"
            << "refused" << QString();
        QTest::newRow("absolute path")
            << QByteArray("SEND /etc/passwd") << request("REFUSED /ETC/PASSWD OUTSIDE PROGRAMS")
            << "OUTSIDE PROGRAMS"
            << "refused" << QString();
        // LINK is a name inside Programs, but it points at ../secret.iso. What counts is where the
        // name leads, so it is refused like the paths above.
        QTest::newRow("a link leading outside")
            << QByteArray("SEND LINK") << request("REFUSED LINK OUTSIDE PROGRAMS")
            << "OUTSIDE PROGRAMS"
            << "refused" << QString();
        // The number exists only in secret.iso, which LINK in Programs also reaches. The search by
        // number does not follow the link, so the answer is NOT FOUND, which does not give away
        // that such a program exists.
        QTest::newRow("a number only outside")
            << QByteArray("SEND O6666") << request("NOT FOUND O6666") << "NOT FOUND O6666"
            << "not found" << QString();
        QTest::newRow("unknown") << QByteArray("HELLO")
                                 << request("UNKNOWN REQUEST: SEND NAME OR LIST") << "UNKNOWN"
                                 << "refused" << QString();
        // Echoed no longer than a program name a control takes.
        QTest::newRow("a name longer than any program's")
            << "SEND " + longName << request("NOT FOUND " + longName.left(32) + "...")
            << QString::fromLatin1("NOT FOUND " + longName.left(32) + "...") << "not found"
            << QString();
    }
    void aRequestIsAnswered() {
        QFETCH(QByteArray, comment);
        QFETCH(QByteArray, answer);
        QFETCH(QString, said);
        QFETCH(QString, result);
        QFETCH(QString, file);
        ServedMachine machine;
        writeBytes(machine.programs() + "/O1234.iso", program("O1234 (FLANGE)"));
        writeBytes(machine.programs() + "/shaft.nc", program("O4321 (SHAFT)"));
        writeBytes(machine.programs() + "/O2000.iso", program("O2000"));
        writeBytes(machine.programs() + "/O2000.nc", program("O2000"));
        writeBytes(machine.programs() + "/O5555.iso.~1~", program("O5555"));
        writeBytes(machine.path("secret.iso"), program("O6666 (SECRET)"));
        // The target is relative, so it is resolved from the Programs folder and leads to the file
        // beside it.
        QVERIFY(QFile::link("../secret.iso", machine.programs() + "/LINK"));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));

        machine.punch(request(comment));
        QVERIFY(machine.said("request"));
        // A plain substring search over the events so far; on a failure the whole log is shown.
        QVERIFY2(!machine.events.filter(said).isEmpty(), qPrintable(machine.events.join('\n')));
        // Reads one byte more than the answer, for the closing DC3.
        QCOMPARE(machine.readAnswer(answer.size() + 1), answer + DC3);
        // Nothing may follow the DC3, since a control still reading would take it as part of the
        // program.
        QCOMPARE(machine.readMore(), QByteArray());
        // A request makes two records: first the request as received, then what was sent back.
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        // Both records say what was asked and what it got: the file sent, or
        // the refusal with its reason; never the reception's hidden file nor
        // the answer's temporary one.
        const TIssue& asked = machine.transfers[0];
        const TIssue& answered = machine.transfers[1];
        // Resolves links on the way, so the path has the form the service reports. It stays empty
        // for the rows in which no file is sent.
        const QString sent = file.isEmpty()
                                 ? QString()
                                 : QFileInfo(machine.programs() + '/' + file).canonicalFilePath();
        QCOMPARE(asked.sens, TIssue::Sens::Demande);
        QCOMPARE(NomResultat(asked.resultat), result);
        QCOMPARE(asked.fichier, sent);
        QCOMPARE(NomResultat(answered.resultat), result);
        QCOMPARE(answered.fichier, sent);
        // A file of Programs going out counts as a send, a message program as an answer.
        QCOMPARE(answered.sens, file.isEmpty() ? TIssue::Sens::Reponse : TIssue::Sens::Envoi);
        QCOMPARE(asked.raison, answered.raison);
        // An empty reason is contained in any answer, so for the rows that are done this says
        // nothing. The next check closes that gap: the reason is empty exactly when the result is
        // "done".
        QVERIFY(answer.contains(asked.raison.toLatin1()));
        QCOMPARE(asked.raison.isEmpty(), result == "done");
        // 32 characters and the three dots make 35. The row with 10000 letters is the one that
        // would break this limit, and the limit on the events below.
        QVERIFY(asked.programme.size() <= 35);
        for (const QString& event : machine.events)
            QVERIFY2(event.size() < 300, qPrintable(event));
        // A request is no program to keep.
        QCOMPARE(folderNames(machine.received()), QStringList());
        // And the line is armed again.
        machine.punch(program("O3000"));
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 3; }));
        QCOMPARE(folderNames(machine.received()), QStringList{"O3000.iso"});
    }

    // With a control on the line, a program it would stop on is not sent on request: the
    // operator at the control reads why, and where. The records say how the program asked for
    // was checked; the message program sent instead was not.
    void aProgramTheControlWouldRefuseIsNotSent_data() {
        // When refus is empty the program itself must be sent; otherwise this is the comment of
        // the message program sent in its place. The last two columns are the check results in the
        // request's record and in the answer's.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("refus");
        QTest::addColumn<QString>("checked"); // the request's record's
        QTest::addColumn<QString>("sent");    // the send's or the answer's
        QTest::newRow("clean") << QByteArray("O1234 (HALF INCH DRILL)") << QByteArray() << "clean"
                               << "clean";
        // A warning does not hold a program back: it is sent, and both records say "warnings". The
        // request finds it by the file's name, O1234.nc, though the number inside is O12345.
        QTest::newRow("a warning: the 8-digit option")
            << QByteArray("O12345 (HALF INCH DRILL)") << QByteArray() << "warnings"
            << "warnings";
        QTest::newRow("a quote in a comment")
            << QByteArray("O1234 (1/2\" DRILL)")
            << QByteArray("CHECK FAILED O1234 LINE 2 COL 11 TH") << "errors"
            << "";
    }
    void aProgramTheControlWouldRefuseIsNotSent() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, refus);
        QFETCH(QString, checked);
        QFETCH(QString, sent);
        // Naming the control in the line's settings is what gives the programs something to be
        // checked against.
        ServedMachine machine({}, "Commande=fanuc");
        writeBytes(machine.programs() + "/O1234.nc", program(head));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("SEND O1234"));
        const QByteArray answer = refus.isEmpty() ? program(head) : request(refus);
        QCOMPARE(machine.readAnswer(answer.size() + 1), answer + DC3);
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        QCOMPARE(NomResultat(machine.transfers[0].resultat), refus.isEmpty() ? "done" : "refused");
        QCOMPARE(RecordOf(machine.transfers[0]).checked, checked);
        // Empty for the refusal, because the message program was not checked; the result for the
        // program asked for stays in the request's record.
        QCOMPARE(RecordOf(machine.transfers[1]).checked, sent);
    }

    // A request for a restart gets the restart of the program, from the block or the tool
    // asked, or a message program saying why a safe restart cannot be built.
    void aRestartIsAnsweredOrRefused_data() {
        // Either point or refus is set in a row, never both. point is the form in which the
        // journal must show the restart, so the request's t2 becomes T2.
        QTest::addColumn<QByteArray>("com");
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QString>("point");    // of the restart sent, or
        QTest::addColumn<QByteArray>("refus"); // the message program's text
        QTest::newRow("from a block")
            << QByteArray() << QByteArray("SEND O1234 N70") << "N70" << QByteArray();
        QTest::newRow("from a tool, lower case")
            << QByteArray() << QByteArray("SEND O1234 t2") << "T2" << QByteArray();
        QTest::newRow("cutter compensation on")
            << QByteArray() << QByteArray("SEND O1234 N50") << QString()
            << QByteArray("RESTART REFUSED O1234 N50 G41 ACTIVE LINE 6");
        // N999 appears twice because the message gives the point asked for and then the reason,
        // which names it again.
        QTest::newRow("no such block")
            << QByteArray() << QByteArray("SEND O1234 N999") << QString()
            << QByteArray("RESTART REFUSED O1234 N999 N999 NOT IN THE PROGRAM");
        // The same N70 that the first row accepts: the refusal comes from the kind of control, not
        // from the program.
        QTest::newRow("a control that takes no restart")
            << QByteArray("Commande=generic") << QByteArray("SEND O1234 N70") << QString()
            << QByteArray("RESTART REFUSED O1234 N70 NOT FOR A GENERIC CONTROL");
    }
    void aRestartIsAnsweredOrRefused() {
        QFETCH(QByteArray, com);
        QFETCH(QByteArray, comment);
        QFETCH(QString, point);
        QFETCH(QByteArray, refus);
        // N70 is also the block that calls tool 2, so the rows for N70 and T2 restart at the same
        // place. The first tool's part has the compensation on from N40 to N60.
        const QByteArray flange = "%\nO1234 (FLANGE)\nN10 G21 G17 G40 G49 G80 G90 G94\n"
                                  "N20 G54 T1 M6\nN30 G0 X0. Y0. S2000 M3\nN40 G43 H1 Z5. "
                                  "G41 D1\nN50 G1 Z-2. F100\nN60 G40 G0 Z5.\nN70 T2 M6\n"
                                  "N80 G0 X10. Y10. S3000 M3\nN90 G43 H2 Z5.\nM30\n%\n";
        ServedMachine machine({}, com);
        writeBytes(machine.programs() + "/O1234.nc", flange);
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        TJournal journal(machine.path("journal.sqlite"), true);
        // The journal is given as the connection's context, so the connection ends with it. That
        // matters here because it is declared after the machine and is destroyed before it.
        connect(&machine.service(), &TService::transfertFini, &journal,
                [&journal](const TIssue& issue) { journal.record(RecordOf(issue)); });

        machine.punch(request(comment));
        QByteArray answer = request(refus);
        if (!point.isEmpty()) {
            // The expected restart is built by calling Reprendre directly on the same text. What
            // is tested is that the service sends exactly that, not how the preamble reads. A
            // point starting with T goes through Outil, another through Numero, and both must
            // parse since the result is dereferenced at once.
            const TReprise reprise = Reprendre(
                [&]() -> std::unique_ptr<QIODevice> {
                    auto copie = std::make_unique<QBuffer>();
                    // The data has to be set before open(), as QBuffer ignores setData() on an
                    // open buffer. Each call gives a new buffer, positioned at the start.
                    copie->setData(flange);
                    copie->open(QIODevice::ReadOnly);
                    return copie;
                },
                point.startsWith('T') ? *TPointReprise::Outil(point)
                                      : *TPointReprise::Numero(point));
            QCOMPARE(reprise.refus, QString());
            // The preamble comes first and then the program's own bytes, unchanged, from the
            // offset debut to the end.
            answer = reprise.preambule + flange.mid(reprise.debut);
        }
        QCOMPARE(machine.readAnswer(answer.size() + 1), answer + DC3);
        QCOMPARE(machine.readMore(), QByteArray());
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }));
        QCOMPARE(NomResultat(machine.transfers[1].resultat), refus.isEmpty() ? "done" : "refused");
        // The answer's row says where the restart it sent starts; a refusal sent none.
        journal.flush(10000);
        QString error;
        const QList<TRecord> rows = journal.history({}, &error);
        QCOMPARE(error, QString());
        QCOMPARE(rows.size(), 2);
        // The history has the latest row first: rows[0] is what was sent back, although it was
        // recorded after the request in rows[1].
        QCOMPARE(rows[0].direction, QString(refus.isEmpty() ? "send" : "answer"));
        QCOMPARE(rows[0].restartFrom, point);
        QCOMPARE(rows[1].restartFrom, QString());
    }

    // The file is opened at the request: whatever becomes of its name while
    // the control is switched to read, the program checked is the one sent.
    void theFileCheckedAtTheRequestIsTheOneSent_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("swapped for a link leading out") << true;
        QTest::newRow("removed") << false;
    }
    void theFileCheckedAtTheRequestIsTheOneSent() {
        QFETCH(bool, link);
        // The delay leaves a gap between accepting the request and sending, and the test changes
        // the file in that gap.
        ServedMachine machine("RequestDelay=1");
        const QByteArray flange = program("O1234 (FLANGE)");
        writeBytes(machine.programs() + "/O1234.iso", flange);
        writeBytes(machine.path("secret.iso"), program("O6666 (SECRET)"));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("SEND O1234"));
        // This event comes once the program has been found and opened, so the name is changed
        // after that and not before.
        QVERIFY(machine.said("request (SEND O1234): sending"));
        // Removing a name does not touch a file that is open: its content can be read until it is
        // closed. A service that opened the path again to send would find nothing here, or the
        // secret program in the other row.
        QVERIFY(QFile::remove(machine.programs() + "/O1234.iso"));
        if (link)
            QVERIFY(QFile::link("../secret.iso", machine.programs() + "/O1234.iso"));
        QCOMPARE(machine.readAnswer(flange.size() + 1), flange + DC3);
        QCOMPARE(machine.readMore(), QByteArray());
    }

    // Received programs go apart from the office's by default, so a program
    // punched back leaves its number to the master; where a shop keeps them
    // in one folder, the master is sent and the log says so.
    void aProgramPunchedBackLeavesTheMasterAskable_data() {
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("said");
        // An empty Received falls back to the folder received inside Programs. The file stored
        // there does not compete for the number, so the log has no more to explain.
        QTest::newRow("received apart by default")
            << QByteArray("Received=") << "Programs/received/O5000.iso"
            << "O5000.nc in";
        // Now O5000.nc and O5000.iso lie side by side with the same number. That would be
        // ambiguous, as for the two O2000 files of the request test, but one of them is known to
        // have been received and the other is sent.
        QTest::newRow("received into Programs")
            << QByteArray("Received=Programs") << "Programs/O5000.iso"
            << "O5000.nc (the master, not the received O5000.iso) in";
    }
    void aProgramPunchedBackLeavesTheMasterAskable() {
        QFETCH(QByteArray, service);
        QFETCH(QString, stored);
        QFETCH(QString, said);
        ServedMachine machine(service);
        const QByteArray master = program("O5000 (OFFICE)");
        writeBytes(machine.programs() + "/O5000.nc", master);
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        // Same number but another comment, so the bytes read back show which of the two files was
        // sent.
        const QByteArray edited = program("O5000 (EDITED AT THE MACHINE)");
        machine.punch(edited);
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 1; }));
        // Stored without the line's framing codes.
        QCOMPARE(fileBytes(machine.path(stored)), edited);
        machine.punch(request("SEND O5000"));
        QVERIFY(machine.said("request (SEND O5000): sending"));
        QVERIFY2(!machine.events.filter(said).isEmpty(), qPrintable(machine.events.join('\n')));
        QCOMPARE(machine.readAnswer(master.size() + 1), master + DC3);
    }

    // Backups someone put in the folder with numbers of their own: the
    // numbering goes on, and Versions still holds.
    void aPlantedBackupNumberLeavesTheNumberingWhole_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("newest"); // the backup of the third program's predecessor
        // This number is too high to count as a backup, so the file is left alone and takes none
        // of the two places. The three receptions make ~1~, ~2~ and ~3~, and Versions=2 then
        // leaves the last two.
        QTest::newRow("past the numbers a backup takes")
            << "O1234.iso.~2147483647~"
            << QStringList{"O1234.iso", "O1234.iso.~2147483647~", "O1234.iso.~2~", "O1234.iso.~3~"}
            << "O1234.iso.~3~";
        // This one does count as a backup, yet no higher number can follow it. The numbering still
        // goes on with low numbers, and the planted file is among those Versions=2 removes.
        QTest::newRow("the last number a backup takes")
            << "O1234.iso.~999999999~" << QStringList{"O1234.iso", "O1234.iso.~3~", "O1234.iso.~4~"}
            << "O1234.iso.~4~";
    }
    void aPlantedBackupNumberLeavesTheNumberingWhole() {
        QFETCH(QString, planted);
        QFETCH(QStringList, names);
        QFETCH(QString, newest);
        ServedMachine machine("Versions=2");
        // A program is already in place, so even the first of the three receptions has something
        // to back up. It has 0 blocks, unlike any edition punched below.
        writeBytes(machine.received() + "/O1234.iso", '\x12' + program("O1234", 0) + '\x14');
        writeBytes(machine.received() + '/' + planted, "planted");
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        for (int edition = 1; edition <= 3; ++edition) {
            machine.punch(program("O1234", edition));
            QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == edition; }));
            // Checked at each round: a number that cannot be followed must not make a reception
            // fail.
            QVERIFY2(machine.transfers.last().fait(), qPrintable(machine.events.join('\n')));
        }
        // folderNames() gives the names in sorted order, so the expected ones are put in the same
        // order.
        names.sort();
        QCOMPARE(folderNames(machine.received()), names);
        QCOMPARE(fileBytes(machine.received() + "/O1234.iso"), program("O1234", 3));
        QCOMPARE(fileBytes(machine.received() + '/' + newest), program("O1234", 2));
        // Where the planted file stays, it must still be the one planted and not have been written
        // over by a backup.
        if (names.contains(planted))
            QCOMPARE(fileBytes(machine.received() + '/' + planted), QByteArray("planted"));
    }

    // Of the five names in Programs only two are listed and counted. The backup, the incomplete
    // reception and the link leading out of the folder are left out.
    void aListRequestListsThePrograms() {
        ServedMachine machine;
        writeBytes(machine.programs() + "/O1234.iso", program("O1234"));
        writeBytes(machine.programs() + "/shaft (v2).nc", program("O4321"));
        writeBytes(machine.programs() + "/O1234.iso.~1~", program("O1234"));
        writeBytes(machine.programs() + "/O1234.iso.incomplete", "%\nO1234\n");
        writeBytes(machine.path("secret.iso"), "secret");
        QVERIFY(QFile::link("../secret.iso", machine.programs() + "/LINK"));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("LIST"));

        // Builds one expected line from the file on disk: the name as shown, the size in bytes and
        // the time of the last change to the minute.
        const auto line = [&](const QString& name, const QByteArray& shown) {
            const QFileInfo file(QDir(machine.programs()).filePath(name));
            return "(" + shown + " " + QByteArray::number(file.size()) + " " +
                   file.lastModified().toString("yyyy-MM-dd HH:mm").toLatin1() + ")\n";
        };
        // Names are shown in capitals. A bracket in a name becomes a question mark, because a
        // closing one would end the comment early and leave the rest to be read as program code.
        const QByteArray expected = "%\nO9999 (LIST 2 PROGRAMS)\n" +
                                    line("O1234.iso", "O1234.ISO") +
                                    line("shaft (v2).nc", "SHAFT ?V2?.NC") + "M30\n%\n" + DC3;
        QCOMPARE(machine.readAnswer(expected.size()), expected);
        QCOMPARE(machine.readMore(), QByteArray());
    }

    // The answer is a send like any other: under XON/XOFF the control's
    // reader stops it with DC3 and resumes it with DC1, and takes it whole.
    void anAnswerGoesUnderTheLinesFlowControl() {
        ServedMachine machine({}, "Flux=xonxoff\nVitesse=9600");
        // 250 blocks come to 4798 bytes, some five seconds at 9600 baud with ten bits to a
        // character. That is enough to fill the reader's buffer, and it is why the wait below is
        // given 30 seconds.
        const QByteArray big = program("O1234", 250);
        writeBytes(machine.programs() + "/O1234.iso", big);
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening"));
        machine.punch(request("SEND O1234"));
        QVERIFY(machine.said("request"));
        FanucReader::Settings settings;
        settings.baud = 9600;
        // One more than the program, for the closing DC3.
        settings.expected = big.size() + 1;
        settings.silence = 10;
        FanucReader reader(machine.pty->master(), settings);
        QVERIFY(ServedMachine::until([&] { return machine.transfers.size() == 2; }, 30000));
        // The transfer ends for the service when its last byte is out; the reader may still have
        // bytes to take, so it is given time to finish before its figures are read.
        QVERIFY(reader.finish(10000));
        QCOMPARE(reader.received(), big + DC3);
        // Without a single pause the answer would have arrived whole with no flow control at work,
        // and the test would show nothing.
        QVERIFY(reader.figures().pauses > 0);
        // Stopped at each DC3 before the reader's buffer overflowed (how
        // close to the DC3 is the link's own matter, and this test shares the
        // processor with the reader).
        QVERIFY(reader.figures().worstAfterDc3 < settings.capacity - settings.highWater);
        // The service must have noticed the pauses and reported them as a state, not only have
        // been held up by them.
        QVERIFY(machine.states.contains(TEtatLigne::PauseXoff));
    }

    // Two machines' services share a folder: every program they receive at
    // once is stored, and of the same number none is lost.
    void twoServicesReceiveIntoOneFolder() {
        ServedMachine lathe("Machine=lathe");
        // Mill's Received is set to lathe's own folder, so the two services store into the same
        // place without sharing anything else.
        ServedMachine mill("Machine=mill\nReceived=" + lathe.received().toUtf8());
        QCOMPARE(lathe.start(), QString());
        QCOMPARE(mill.start(), QString());
        QVERIFY(lathe.said("lathe: listening"));
        QVERIFY(mill.said("mill: listening"));
        // Long programs of nearly equal length, sent at the same speed, make the two receptions
        // overlap. The comment in the head tells them apart.
        const QByteArray fromLathe = program("O1234 (LATHE)", 150);
        const QByteArray fromMill = program("O1234 (MILL)", 150);
        FanucPunch latheSide(lathe.pty->master(), fromLathe, 115200);
        FanucPunch millSide(mill.pty->master(), fromMill, 115200);
        QVERIFY(ServedMachine::until(
            [&] { return lathe.transfers.size() == 1 && mill.transfers.size() == 1; }, 20000));
        QCOMPARE(folderNames(lathe.received()), (QStringList{"O1234.iso", "O1234.iso.~1~"}));
        // Which of the two ends first is not fixed, so the files are compared as a set. If one
        // program had been stored twice and the other lost, the set would have one member and the
        // comparison would fail.
        const QSet<QByteArray> stored = {fileBytes(lathe.received() + "/O1234.iso"),
                                         fileBytes(lathe.received() + "/O1234.iso.~1~")};
        QCOMPARE(stored, (QSet<QByteArray>{fromLathe, fromMill}));
    }

    // Behind Debian's ser2net, over RFC 2217: a program received, a request
    // answered.
    void aServiceBehindSer2net() {
        if (!Ser2net::installed())
            QSKIP("ser2net is not installed");
        ServedMachine machine;
        Ser2net server(*machine.pty, Ser2net::Protocol::Rfc2217);
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        // The settings are written again before start(), so that the service opens the server's
        // address and not the pseudo-terminal, which ser2net now holds.
        machine.writeSettings({}, {}, server.url());
        writeBytes(machine.programs() + "/O1234.iso", program("O1234"));
        QCOMPARE(machine.start(), QString());
        QVERIFY(machine.said("listening on " + server.url()));
        // Armed, the service has the server purge the line's input; what the
        // control punches before the server has done so is dropped, as a
        // program punched before arming is.
        QTest::qWait(1000);
        machine.punch(program("O2000"));
        QVERIFY2(ServedMachine::until([&] { return machine.transfers.size() == 1; }),
                 qPrintable(machine.events.join('\n')));
        QCOMPARE(fileBytes(machine.received() + "/O2000.iso"), program("O2000"));
        machine.punch(request("SEND O1234"));
        QCOMPARE(machine.readAnswer(program("O1234").size() + 1), program("O1234") + DC3);
    }

    // What the log gets of a text: one line, one mark where two texts met,
    // and journald's priority first when it is journald's.
    void aLogLineIsOneLine_data() {
        // The expected line's own prefix also tells the test which severity to pass, so a row has
        // no column for it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("journald");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("an event") << "mill: listening" << true
                                  << QByteArray("<6>mill: listening\n");
        QTest::newRow("not to journald")
            << "mill: listening" << false << QByteArray("mill: listening\n");
        // Shows the different breaks in one text. The break before "Is the server" becomes a
        // semicolon, the one before "connections" only a space, and after the question mark no
        // second mark is added. Tabs at the start of a line disappear.
        QTest::newRow("a database's error")
            << "mill: unavailable: connection failed: No such file\n\tIs the server running "
               "and accepting\n\tconnections on that socket?\nQPSQL: Unable to connect\n"
            << true
            << QByteArray("<3>mill: unavailable: connection failed: No such file; Is the server "
                          "running and accepting connections on that socket? QPSQL: Unable to "
                          "connect\n");
        // The question mark stays and the semicolon after it is dropped.
        QTest::newRow("a question, then a clause")
            << "mill: /dev/ttyUSB0: no such device. Is it plugged in?; trying again every 2 s"
            << true
            << QByteArray("<4>mill: /dev/ttyUSB0: no such device. Is it plugged in? trying again "
                          "every 2 s\n");
        // Here it is the other way round: the full stop gives way to the semicolon, so that one
        // mark is left.
        QTest::newRow("a sentence, then a clause")
            << "mill: cannot open it: Permission denied.; trying again" << true
            << QByteArray("<4>mill: cannot open it: Permission denied; trying again\n");
        // A carriage return with a line feed counts as one break, and a lone carriage return as
        // one too.
        QTest::newRow("carriage returns")
            << "mill: Sent\r\nRead\rStored" << false << QByteArray("mill: Sent; Read; Stored\n");
    }
    void aLogLineIsOneLine() {
        QFETCH(QString, text);
        QFETCH(bool, journald);
        QFETCH(QByteArray, line);
        // <3>, <4> and <6> are the syslog priorities for an error, a warning and information. A
        // line without a prefix is taken as an event, since without journald the severity is not
        // written.
        const TGravite gravite = line.startsWith("<3>")   ? TGravite::Erreur
                                 : line.startsWith("<4>") ? TGravite::Avertissement
                                                          : TGravite::Evenement;
        QCOMPARE(LigneDuJournal(text, gravite, journald), line);
    }

    // Settings that cannot run say which key; values it cannot take say
    // which key and the default used.
    void settingsNameTheirKey_data() {
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<QByteArray>("com");
        // Each row sets either error, the text start() must return, or warning, the event logged
        // by a service that starts with its default.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no such Programs folder")
            << QByteArray("Programs=nowhere") << QByteArray() << "Programs=nowhere" << QString();
        QTest::newRow("no such Received folder")
            << QByteArray("Received=nowhere") << QByteArray() << "Received=nowhere" << QString();
        QTest::newRow("bad Versions") << QByteArray("Versions=many") << QByteArray() << QString()
                                      << "Versions=many: not a count from 0 "
                                         "to 1000; 10 is used instead";
        QTest::newRow("bad RequestDelay")
            << QByteArray("RequestDelay=-1") << QByteArray() << QString() << "RequestDelay=-1";
        QTest::newRow("bad Request")
            << QByteArray("Request=O 99") << QByteArray() << QString() << "Request=O 99";
        // A comment is a line of its own in the settings file: after a value
        // it is part of the value.
        QTest::newRow("a speed with a comment")
            << QByteArray() << QByteArray("Vitesse=4800 ; the control") << QString()
            << "[Com] Vitesse=4800 ; the control: not a speed the line takes "
               "(115200, 76800, ... 600); 9600 is used instead";
        QTest::newRow("a flow control with a comment")
            << QByteArray() << QByteArray("Flux=xonxoff ; DC codes") << QString()
            << "[Com] Flux=xonxoff ; DC codes: not rtscts, xonxoff or none; rtscts is used instead";
        // Only Bits is given, so the parity is still the default, even, which does not go with 8
        // bits. The pair is replaced as a whole; a binary line has to set both Bits=8 and
        // Parite=0.
        QTest::newRow("8 bits with even parity")
            << QByteArray() << QByteArray("Bits=8") << QString()
            << "[Com] Bits=8 with Parite=2: 7 bits go with even parity (2), 8 with none (0); 7 "
               "bits, even parity is used instead";
        QTest::newRow("two stop bits misspelt")
            << QByteArray() << QByteArray("BitsStop=two") << QString()
            << "[Com] BitsStop=two: not 1 or 2; 1 is used instead";
        QTest::newRow("bad EndSilence")
            << QByteArray("EndSilence=soon") << QByteArray() << QString() << "EndSilence=soon";
        QTest::newRow("bad XoffTimeout")
            << QByteArray("XoffTimeout=-5") << QByteArray() << QString() << "XoffTimeout=-5";
        QTest::newRow("bad KeepSent") << QByteArray("KeepSent=a year") << QByteArray() << QString()
                                      << "KeepSent=a year: not a number of days from 0 to "
                                         "36500; 365 is used instead";
    }
    void settingsNameTheirKey() {
        QFETCH(QByteArray, service);
        QFETCH(QByteArray, com);
        QFETCH(QString, error);
        QFETCH(QString, warning);
        ServedMachine machine(service, com);
        const QString result = machine.start();
        // A service that did not start has no events to look at, so these rows end here.
        if (!error.isEmpty()) {
            QVERIFY2(result.contains(error), qPrintable(result));
            return;
        }
        QCOMPARE(result, QString());
        QVERIFY2(!machine.events.filter(warning).isEmpty(), qPrintable(machine.events.join('\n')));
        // The line's good values are no cause for a word.
        QCOMPARE(machine.events.filter("[Com]").size(), com.isEmpty() ? 0 : 1);
    }
};

// Makes the application object without a display, which the event loop and the timer counter both
// need. The include after it brings in the code moc generates for a class with Q_OBJECT declared
// in a source file.
QTEST_GUILESS_MAIN(ServiceTest)
#include "test_service.moc"
