/*
 * Drives the real window through whole sends and checks three sides of each: the bytes on the
 * line, the texts and buttons shown, and the state of the link. A test opens a pseudo-terminal or
 * a simulated port, starts the program on it, then sends a file through the file dialog, which the
 * modal driver answers. Control then goes back to the event loop until a tick shows the awaited
 * status or state. Dialog answers have to be queued before the click that opens the dialog. Where
 * the course of a send matters, a log hooked to the window's timer keeps what was shown at each
 * tick.
 */
#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char DC3 = 0x13;

// What the window shows right after each tick.
struct Tick {
    // Texts are kept as shown, trailing blanks included, since the tests tell the states apart by
    // them.
    QString status;
    QString cts;
    int value;
    int maximum;
    int64_t faits; // what the link reports it has sent
    // Whatever the callback given to the log returns, 0 with the default one.
    int64_t queued;
};

// Adds one entry per timeout of the window's timer. Qt runs slots in the order they were
// connected, so the log has to be built once the window exists and has connected its own handler;
// otherwise an entry would hold the display of the tick before.
class TickLog {
public:
    TickLog(
        Program& program, std::function<int64_t()> queued = [] { return 0; }) {
        // The context object ties the connection to the log's life. The lambda also keeps a
        // reference to the program, so the log is declared after it and goes first.
        QObject::connect(program.form()->findChild<QTimer*>("Timer1"), &QTimer::timeout, &context_,
                         [this, &program, queued] {
                             auto* bar = program.control<QProgressBar>("ProgressBar");
                             ticks.append({program.form()->StatusText(),
                                           program.control<QLabel>("Label6")->text(), bar->value(),
                                           bar->maximum(), program.form()->Link.avancement().faits,
                                           queued()});
                         });
    }
    QList<Tick> ticks;

private:
    // Declared after the list, so it is destroyed before it: the connection is cut while the list
    // still exists.
    QObject context_;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data added
// supplies its rows. Each test builds its own port and program, so no state passes between them.
class SendTest : public QObject {
    Q_OBJECT

private slots:
    void extensionChoosesTheFormat_data() {
        QTest::addColumn<int>("startBits");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bits");
        // Rows start from the opposite format where a switch is expected, so that a window doing
        // nothing would fail.
        QTest::newRow(".iso switches to ISO") << 8 << "p.iso" << 7;
        QTest::newRow(".%% switches to ISO") << 8 << "p.%%" << 7;
        QTest::newRow(".bin switches to binary") << 7 << "p.bin" << 8;
        // The match is case-sensitive: .ISO is treated like an unknown extension and the 8 bits
        // stay.
        QTest::newRow(".ISO changes nothing") << 8 << "p.ISO" << 8;
        QTest::newRow(".nc keeps ISO") << 7 << "p.nc" << 7;
        QTest::newRow(".nc keeps binary") << 8 << "p.nc" << 8;
        QTest::newRow("no extension keeps binary") << 8 << "p" << 8;
        // 196 letters and the 4 characters of .iso make 200; the extension must still be found at
        // the end of a long name.
        QTest::newRow("name of 200 characters") << 8 << QString(196, 'n') + ".iso" << 7;
    }
    void extensionChoosesTheFormat() {
        QFETCH(int, startBits);
        QFETCH(QString, name);
        QFETCH(int, bits);
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, startBits);
        // The literal is cut after E9 because a hex escape takes every hex digit that follows: the
        // C would be read as part of it.
        const QString path = writeFile(program, name,
                                       "AB\xE9"
                                       "C");

        send(program, driver, path);
        QCOMPARE(program.control<QLabel>("Label4")->text(), path);
        QVERIFY(untilTick(program, [&] {
            return program.form()->StatusText() == QString("Fin de Transfert !");
        }));

        // In ISO a byte of 0x80 or more goes out as a blank and a DC3 closes the program.
        const QByteArray line = bits == 7 ? QByteArray("AB C\x13")
                                          : QByteArray("AB\xE9"
                                                       "C");
        // Asks for one byte more than expected, 6 for the 5 of ISO and 5 for the 4 of binary, so
        // that a stray byte at the end makes the comparison fail.
        QCOMPARE(pty.readExactly(line.size() + 1, 300), line);
        QCOMPARE(int(program.form()->Link.config().Bits()), bits);
        QCOMPARE(int(program.form()->Link.config().Parite()), bits == 7 ? 2 : 0);
        // The menu entries and the tool buttons show the same choice, so both pairs have to follow
        // the extension.
        QCOMPARE(program.control<QAction>("ISO")->isChecked(), bits == 7);
        QCOMPARE(program.control<QAction>("BIN")->isChecked(), bits == 8);
        QCOMPARE(program.control<QToolButton>("SpeedButtonIso")->isChecked(), bits == 7);
        QCOMPARE(program.control<QToolButton>("SpeedButtonBin")->isChecked(), bits == 8);
        QVERIFY(driver.unexpected().isEmpty());
    }

    void progressAndStatusCountDown_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("pressed");
        QTest::newRow("French, then Envoyer") << 1 << " Octets"
                                              << "Fin de Transfert !"
                                              << "Envoyer";
        QTest::newRow("English, then Recevoir") << 2 << " Bytes"
                                                << "End of transmission !"
                                                << "Recevoir";
    }
    void progressAndStatusCountDown() {
        QFETCH(int, langue);
        QFETCH(QString, bytes);
        QFETCH(QString, end);
        QFETCH(QString, pressed);
        SimulatedPort port;
        port.drainRate = 2000; // about a second for the file: several ticks
        ModalDriver driver;
        Program program;
        // Written before the start, so that the window comes up in the row's language.
        Program::writeSettings(lineSettings(8, langue));
        program.start(port.opener());
        TickLog log(program);

        const QByteArray file = letters(2000);
        send(program, driver, writeFile(program, "p.bin", file));
        // The text set by the send itself ends with a blank, "2000 Octets ", while the ticks write
        // "2000 Octets". The filter below keeps the second form.
        QCOMPARE(program.form()->StatusText(), "2000" + bytes + " ");
        QVERIFY(untilTick(program, [&] { return program.form()->StatusText() == end; }));
        QCOMPARE(port.sentBytes(), file);

        QList<Tick> sending;
        // Index of the last tick that still showed a count; the one after it must be the tick that
        // ends the send.
        int last = -1;
        for (int i = 0; i < log.ticks.size(); ++i)
            if (log.ticks[i].status.endsWith(bytes)) {
                sending.append(log.ticks[i]);
                last = i;
            }
        // With fewer ticks the comparisons between neighbours below would prove little.
        QVERIFY(sending.size() >= 3);
        QCOMPARE(sending.first().status, "2000" + bytes);
        QCOMPARE(sending.first().value, sending.first().maximum); // full at the first tick
        // The count shown and the link's own count must agree within one tick: with 500 bytes sent
        // the status starts with 1500.
        for (int i = 0; i < sending.size(); ++i)
            QCOMPARE(sending[i].status.section(' ', 0, 0).toLongLong(), 2000 - sending[i].faits);
        // Equal neighbours are accepted, as nothing obliges bytes to leave between two ticks.
        for (int i = 1; i < sending.size(); ++i) {
            QVERIFY(sending[i].value <= sending[i - 1].value);
            QVERIFY(sending[i].status.section(' ', 0, 0).toLongLong() <=
                    sending[i - 1].status.section(' ', 0, 0).toLongLong());
        }
        // The tick that ends the send leaves the end text and an empty bar.
        QCOMPARE(log.ticks[last + 1].status, end);
        QCOMPARE(log.ticks[last + 1].value, 0);

        // The end stays shown, tick after tick, until a transfer is asked for
        // again, even if that is given up.
        QSignalSpy ticks(program.form()->findChild<QTimer*>("Timer1"), &QTimer::timeout);
        QTRY_VERIFY(ticks.size() >= 3);
        QCOMPARE(program.form()->StatusText(), end);
        // Queued first, because the click returns once the dialog has been closed.
        driver.expect(ModalDriver::cancel());
        program.control<QPushButton>(qPrintable(pressed))->click();
        QTRY_COMPARE(program.form()->StatusText(), QString(" "));
        // Nothing left pending proves that the button did open a dialog and that it was cancelled.
        QCOMPARE(driver.pending(), 0);
        QVERIFY(driver.unexpected().isEmpty());
    }

    void aSendRightAfterAnotherLosesNothing() {
        Pty pty; // nobody reads until both sends are over
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 8);
        const QByteArray first = letters(6000);

        send(program, driver, writeFile(program, "a.bin", first));
        QVERIFY(
            untilTick(program, [&] { return program.form()->Link.etat() == TLink::Etat::Repos; }));
        // The end is shown while the last bytes still travel through the
        // virtual port; starting the next send must not drop them.
        send(program, driver, writeFile(program, "b.bin", "#NEXT#"));
        QVERIFY(
            untilTick(program, [&] { return program.form()->Link.etat() == TLink::Etat::Repos; }));
        // 6000 letters and the 6 characters of the marker make 6006 bytes; 6007 are asked for, so
        // a repeated byte would show as well as a lost one.
        QCOMPARE(pty.readExactly(first.size() + 7, 1000), first + "#NEXT#");
    }

    // A punch while the control holds a send ends it; the window arms no
    // reception during a send, so it says the bytes punched are dropped.
    void aPunchWhileTheControlHoldsASendIsSaid() {
        Pty pty;
        ModalDriver driver;
        Program program;
        // The keys are inserted under the existing [Com] header; the replacement depends on that
        // exact line being in the settings.
        Program::writeSettings(lineSettings(8, 1, pty.slavePath())
                                   .replace("[Com]\n", "[Com]\nFlux=xonxoff\nVitesse=9600\n"));
        program.start(&platform::PosixSerialDevice::open);

        // At 9600 baud and about 10 bits a byte, some 960 bytes go out per second: the file lasts
        // about 20 seconds, so the send is still running when the punch comes.
        send(program, driver, writeFile(program, "p.bin", letters(20000)));
        QByteArray sent;
        // Waits for the first bytes on the line, so that the DC3 holds a send already under way.
        QVERIFY(untilTick(program, [&] { return !(sent += pty.read(0)).isEmpty(); }));
        driver.expect(ModalDriver::press("OK"));
        // DC3 holds the send, then DC2 opens the punch. The 9 bytes reported lost are the DC2 and
        // the 8 of the text after it; the DC3 is not counted.
        QVERIFY(pty.write("\x13\x12%\nO2000\n"));
        // The first dialog seen is the file choice, the second the message.
        QVERIFY(untilTick(program, [&] { return driver.seen().size() == 2; }));
        QVERIFY2(driver.seen().last().startsWith(
                     "la commande a perforé pendant la pause de l'envoi : envoi arrêté après "),
                 qPrintable(driver.seen().last()));
        QVERIFY2(driver.seen().last().endsWith(
                     "\nLes 9 octets perforés sont perdus : aucune réception n'était armée"),
                 qPrintable(driver.seen().last()));
        QCOMPARE(program.form()->Link.etat(), TLink::Etat::Repos);
        QVERIFY(program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(driver.unexpected().isEmpty());
    }

    void aFileThatCannotBeOpenedIsSaidSo() {
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 7);
        // A socket: it is there to choose, but no one can open it, root included.
        const QByteArray socketPath = QFile::encodeName(program.path("p.iso"));
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path has to fit in sun_path, which is short (108 bytes on Linux): a longer one would
        // be cut and the socket created under another name than the one chosen.
        qstrncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path);
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // And a named pipe nobody writes to must not freeze the window.
        QVERIFY(::mkfifo(qPrintable(program.path("q.iso")), 0600) == 0);

        // Answers are used in order: the file is chosen, then the error message is closed.
        driver.expect(ModalDriver::chooseFile(program.path("p.iso")));
        driver.expect(ModalDriver::press("OK"));
        program.control<QPushButton>("Envoyer")->click();
        QCOMPARE(driver.seen().size(), 2);
        QVERIFY2(driver.seen().last().startsWith("Impossible d'ouvrir le fichier " +
                                                 program.path("p.iso")),
                 qPrintable(driver.seen().last()));
        // A plain open of a pipe for reading waits for a writer, so getting past this call is
        // itself part of the test.
        send(program, driver, program.path("q.iso"));
        QCOMPARE(program.form()->Link.etat(), TLink::Etat::Repos);
        QVERIFY(program.control<QPushButton>("Envoyer")->isEnabled());
        // Neither refused file may have put a byte on the line.
        QVERIFY(pty.read(300).isEmpty());
        QVERIFY(driver.unexpected().isEmpty());
        ::close(socketFd);
    }

    void emptyBinFileSwitchesFormatAndSendsNothing() {
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 7);

        send(program, driver, writeFile(program, "e.bin", QByteArray()));
        // The extension is applied even though there is nothing to send.
        QCOMPARE(program.form()->Link.config().format, TConfigLigne::Format::Binaire);
        QVERIFY(program.control<QAction>("BIN")->isChecked());
        QCOMPARE(program.form()->Link.etat(), TLink::Etat::Repos);
        QVERIFY(!program.control<QPushButton>("BtnAnnuler")->isEnabled());
        QVERIFY(program.control<QPushButton>("Envoyer")->isEnabled());
        QTRY_COMPARE(program.form()->StatusText(), QString(" "));
        QVERIFY(pty.read(300).isEmpty());
        QVERIFY(driver.unexpected().isEmpty());
    }

    void fileAbove4GiBKeepsItsTrueSize() {
        Pty pty;
        ModalDriver driver;
        Program program;
        startOnPty(program, pty, 8);
        TickLog log(program);
        // 4294967396 bytes; cut to 32 bits this would read as 100.
        const int64_t size = (int64_t(1) << 32) + 100;
        const QString path = program.path("big.bin");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: no 4 GiB written
        }

        send(program, driver, path);
        QCOMPARE(program.form()->StatusText(), QString("4294967396 Octets "));
        log.ticks.clear(); // the idle ticks served while the dialog was open
        QTRY_VERIFY(!log.ticks.isEmpty());
        QCOMPARE(log.ticks.first().status, QString("4294967396 Octets"));
        // The size does not fit in the bar's int range, so the test asks for a positive maximum
        // and a full bar, not for the size itself.
        QVERIFY(log.ticks.first().maximum > 0);
        QCOMPARE(log.ticks.first().value, log.ticks.first().maximum);

        // Bytes go out: the count left goes down from the true size, without wrapping.
        const auto left = [&] {
            // Takes the digits before the first blank as a 64-bit number: "4294967396 Octets"
            // gives 4294967396.
            return program.form()->StatusText().section(' ', 0, 0).toLongLong();
        };
        QByteArray got;
        // The port is read inside the condition, as a pseudo-terminal nobody empties fills up and
        // stalls the send. Both the bytes and the lowered count are awaited, since the count
        // changes at a tick.
        QVERIFY(
            untilTick(program, [&] { return (got += pty.read()).size() > 0 && left() < size; }));
        // Less than 1 MiB can be gone this early; a wrapped count would be far below the bound.
        QVERIFY(left() > size - (int64_t(1) << 20));
        const TAvancement avancement = program.form()->Link.avancement();
        QCOMPARE(avancement.annonces, size);
        QVERIFY(avancement.faits > 0 && avancement.faits < (int64_t(1) << 20));
        // Cancelled here, as sending the whole file would take far too long.
        program.control<QPushButton>("BtnAnnuler")->click();
        QCOMPARE(program.form()->Link.etat(), TLink::Etat::Repos);
    }
};

TARVELON_TEST_MAIN(SendTest)
#include "test_send.moc"
