/*
 * Drives receptions through the program's window, from the Recevoir button to the saved file.
 * Bytes fed to a simulated port, or written to a pseudo-terminal, pass through the form's Link
 * into its temporary file, and the save dialog then copies them to the name a test chose. Dialogs
 * are answered by a ModalDriver, whose answers must be queued in order of appearance and before
 * the action that opens them. Tests wait on the link's byte count, its state or the driver's
 * pending answers rather than for a fixed time, then compare files, RTS, captions and the dialogs
 * seen.
 */
#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SaveObstacles.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so only a comparison
// with non-empty bytes proves that the file exists.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Arms a reception with Yes to the format question.
void arm(Program& program, ModalDriver& driver) {
    // Queued before the click because the question is answered while click() is still running: the
    // state is checked right after it, with no wait between.
    driver.expect(ModalDriver::press("Yes"));
    program.control<QPushButton>("Recevoir")->click();
    QCOMPARE(program.form()->Link.etat(), TLink::Etat::Reception);
}

// Starts the program on the pseudo-terminal and keeps sight of the device it
// opens there, so a test can see what waits on the line.
struct WatchedPty {
    // Not owned: the program holds the device, so this may be used only while the program keeps it
    // open. Null until the opener has run, or when the open failed.
    platform::SerialDevice* device = nullptr;
};
// Returns a shared record, not the device itself, because the program opens the line through the
// callback given to start. The settings naming the slave side are written first, so that they are
// there when the program starts.
std::shared_ptr<WatchedPty> startWatching(Program& program, const Pty& pty, int bits) {
    auto watched = std::make_shared<WatchedPty>();
    Program::writeSettings(lineSettings(bits, 1, pty.slavePath()));
    // The callback holds its own share of the record, so it can still write to it if it is called
    // after this function has returned.
    program.start([watched](const QString& path) {
        std::unique_ptr<platform::SerialDevice> device = platform::PosixSerialDevice::open(path);
        // Taken before the unique_ptr is handed over; afterwards this function has no other way to
        // reach the device.
        watched->device = device.get();
        return device;
    });
    return watched;
}

// The outcomes the window's link reports, in order.
struct Issues : QObject {
    // Takes a form that already exists, so it is built after the Program and, as a later local,
    // destroyed before it. With this as the connection's context, the connection ends with the
    // list it fills.
    explicit Issues(TForm1* form) {
        connect(&form->Link, &TLink::transferEnded, this,
                [this](const TIssue& issue) { list << issue; });
    }
    QList<TIssue> list;
};

// The one button serves to stop and to cancel, whatever its caption. Boxes that follow may open
// after the click has returned, so callers queue the answers first and poll afterwards.
void stop(Program& program) {
    program.control<QPushButton>("BtnAnnuler")->click();
}

// Answers the save dialog with a name, noting which filter and extension it proposed.
struct SaveOffer {
    // Counts from 1, as the expected values in the test rows do; 0 means that no filter was noted.
    int filterIndex = 0;
    QString suffix;
};
// The proposal is read before chooseFile acts on the dialog, which could change it. Without an
// offer, or when the modal is no file dialog, nothing is noted and the name is still given.
ModalDriver::Action saveAs(const QString& path, std::shared_ptr<SaveOffer> offer = {}) {
    return [path, offer](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && offer) {
            // fileTypeCombo is the object name inside Qt's own file dialog, so this relies on the
            // non-native one. The second filter has index 1 and is noted as 2, the value the
            // binary row expects.
            offer->filterIndex = dialog->findChild<QComboBox*>("fileTypeCombo")->currentIndex() + 1;
            // Qt keeps the default suffix without its dot, hence "iso" and "bin" in the rows.
            offer->suffix = dialog->defaultSuffix();
        }
        ModalDriver::chooseFile(path)(modal);
    };
}

// Leaves a message box open, doing something meanwhile, until a condition
// holds (or two seconds have passed, so a failure cannot hang the test), then
// presses OK.
ModalDriver::Action pressOkWhen(std::function<void()> meanwhile, std::function<bool()> condition) {
    // The action itself returns at once. The waiting is done by a timer inside the box's own event
    // loop, so the program goes on handling events, line input included, while the box is open.
    return [meanwhile, condition](QWidget* modal) {
        meanwhile();
        // A child of the box, which is also the connection's context: if the box goes away by
        // other means, the polling goes with it and never touches a dead widget.
        auto* poll = new QTimer(modal);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(poll, &QTimer::timeout, modal, [poll, clock, condition, modal] {
            // Running out of time presses OK as well, so a condition that never held must be
            // caught by the test's later checks.
            if (condition() || clock->hasExpired(2000)) {
                // Stopped before the press, so that a further tick cannot press OK a second time.
                poll->stop();
                ModalDriver::press("OK")(modal);
            }
        });
        poll->start(10);
    };
}

// Compared exactly, leading space included. For an incomplete program the title has a further text
// appended, as the full disk test expects.
const QString kSaveTitle = " Selection du fichier à enregistrer";

} // namespace

// Each test declares its line first, then the driver, then the program. Locals are destroyed in
// reverse, so the program goes while the line and the driver it uses still exist; keep that order
// in new tests.
class ReceiveTest : public QObject {
    Q_OBJECT

private slots:
    void armingAndStoppingWithNothingReceived_data() {
        QTest::addColumn<int>("langue");
        // 7 leads to the I.S.O question and 8 to the binary one; only the binary rows expect the
        // button's caption to change on arming.
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("stopCaption"); // empty: the caption stays
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QString>("cancelCaption");
        QTest::newRow("French, ISO") << 1 << 7 << "Fichier au Format I.S.O "
                                     << ""
                                     << " Attente reception!"
                                     << " Fichier vide !"
                                     << "&Annuler";
        QTest::newRow("English, ISO") << 2 << 7 << "I.S.O format file"
                                      << ""
                                      << " Waiting for receipt!"
                                      << " File empty !"
                                      << "&Cancel";
        QTest::newRow("French, binary") << 1 << 8 << "Fichier au format Binaire"
                                        << "&Arrêter"
                                        << " Attente reception!"
                                        << " Fichier vide !"
                                        << "&Annuler";
        QTest::newRow("English, binary") << 2 << 8 << "Binary format file"
                                         << "&Stop"
                                         << " Waiting for receipt!"
                                         << " File empty !"
                                         << "&Cancel";
    }
    void armingAndStoppingWithNothingReceived() {
        QFETCH(int, langue);
        QFETCH(int, bits);
        QFETCH(QString, question);
        QFETCH(QString, stopCaption);
        QFETCH(QString, waiting);
        QFETCH(QString, empty);
        QFETCH(QString, cancelCaption);
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        startOnLine(program, port, bits, langue);
        auto* cancel = program.control<QPushButton>("BtnAnnuler");
        // Read before arming, since the I.S.O rows expect this very caption to be kept.
        const QString formCaption = cancel->text();

        arm(program, driver);
        QCOMPARE(driver.seen(), QStringList{question});
        QCOMPARE(program.control<QLabel>("Label4")->text(), program.form()->Link.fichierTemp());
        QCOMPARE(cancel->text(), stopCaption.isEmpty() ? formCaption : stopCaption);
        QVERIFY(cancel->isEnabled());
        QVERIFY(!program.control<QPushButton>("Envoyer")->isEnabled());
        QVERIFY(port.rts());
        QCOMPARE(program.form()->StatusText(), waiting);

        // Starts at the wrong value, so the check below also fails if the box never opens.
        bool rtsAtBox = true;
        // RTS is sampled inside the box because it must already be low when the operator reads the
        // message; a check after OK could not tell.
        driver.expect([&](QWidget* modal) {
            rtsAtBox = port.rts();
            ModalDriver::press("OK")(modal);
        });
        stop(program);
        QTRY_COMPARE(driver.seen(), (QStringList{question, empty})); // and no save dialog
        QVERIFY(!rtsAtBox);
        QCOMPARE(cancel->text(), cancelCaption);
        QVERIFY(!cancel->isEnabled());
        QVERIFY(program.control<QPushButton>("Recevoir")->isEnabled());
        QVERIFY(!port.rts());
        // The status ends as a single space, not as an empty string.
        QTRY_COMPARE(program.form()->StatusText(), QString(" "));
    }

    // A refusal must leave no trace: the link stays idle, no temporary file is created, and RTS
    // stays low so that the far end is not invited to send.
    void answeringNoArmsNothing() {
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        startOnLine(program, port, 7);

        driver.expect(ModalDriver::press("No"));
        program.control<QPushButton>("Recevoir")->click();
        QCOMPARE(program.form()->Link.etat(), TLink::Etat::Repos);
        QCOMPARE(program.control<QLabel>("Label4")->text(), program.form()->Link.cheminTemp());
        QVERIFY(!QFile::exists(program.form()->Link.cheminTemp()));
        QVERIFY(!port.rts());
    }

    void receivedProgramIsSaved_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("filterIndex");
        // What came in the same read as the DC3 is part of the program.
        QTest::newRow("ISO: DC3 then silence ends it")
            << 7 << QByteArray("%\nN10 G0 X1\nN20 M30\n\x13%\n") << "prog"
            << "iso" << 1;
        // The length is given because a NUL sits among the five bytes: A, 13, 00, E9, B in
        // hexadecimal. B is a literal of its own, as \xE9B would be read as one escape. At 8 bits
        // the 13 is plain data, so the test itself has to stop the reception.
        QTest::newRow("binary: stopped by the operator") << 8
                                                         << QByteArray("A\x13\0\xE9"
                                                                       "B",
                                                                       5)
                                                         << "prog"
                                                         << "bin" << 2;
        // With ".iso" the name has 154 characters, within the 255 bytes common Linux file systems
        // allow, so it must come out uncut.
        QTest::newRow("ISO: a name of 150 characters")
            << 7 << QByteArray("%\nN10\n\x13") << QString(150, 'p') << "iso" << 1;
    }
    void receivedProgramIsSaved() {
        QFETCH(int, bits);
        QFETCH(QByteArray, program);
        QFETCH(QString, typed);
        QFETCH(QString, extension);
        QFETCH(int, filterIndex);
        Pty pty;
        ModalDriver driver;
        Program tarvelon;
        const auto line = startWatching(tarvelon, pty, bits);
        TForm1* form = tarvelon.form();

        // Sent before arming: dropped, once it has reached the port.
        pty.write("OLD");
        // Without this wait OLD could arrive after arming and be stored ahead of the program, and
        // both contents checks would fail.
        QTRY_COMPARE(line->device->bytesWaiting(), 3);
        arm(tarvelon, driver);
        auto offer = std::make_shared<SaveOffer>();
        // Queued before the program is sent, because an I.S.O reception ends by itself and opens
        // the save dialog with no click from the test.
        driver.expect(saveAs(tarvelon.path(typed), offer));
        pty.write(program);
        const QString saved = tarvelon.path(typed + "." + extension);
        if (bits == 8) {
            // Stopping before all five bytes are counted would cut the program short.
            QTRY_COMPARE(form->Link.avancement().faits, program.size());
            stop(tarvelon);
        }
        // Longer than QTRY_COMPARE's usual five seconds, as the I.S.O rows end only after a
        // silence on the line.
        QTRY_COMPARE_WITH_TIMEOUT(form->Link.etat(), TLink::Etat::Repos, 10000);
        QTRY_COMPARE(driver.pending(), 0);
        QCOMPARE(contents(saved), program);
        // Saving copies the temporary file and leaves it in place; it is emptied only when the
        // next reception is armed.
        QCOMPARE(contents(form->Link.fichierTemp()), program);
        QVERIFY(!form->Link.nonEnregistre());
        QCOMPARE(offer->filterIndex, filterIndex);
        QCOMPARE(offer->suffix, extension);
        QCOMPARE(driver.seen().size(), 2); // the question and the save dialog
        QVERIFY(driver.unexpected().isEmpty());

        // The next reception starts from an empty temporary file.
        arm(tarvelon, driver);
        // arm() queues a single answer, for the format question: once the program is saved, no
        // warning about losing it may come first.
        QCOMPARE(QFileInfo(form->Link.fichierTemp()).size(), 0);
        driver.expect(ModalDriver::press("OK"));
        stop(tarvelon);
        QTRY_COMPARE(driver.seen().last(), QString(" Fichier vide !"));
    }

    // A program received and not saved is not thrown away by the next
    // reception without asking; No keeps it.
    void anUnsavedProgramIsNotThrownAwayUnasked() {
        Pty pty;
        ModalDriver driver;
        Program tarvelon;
        startOnPty(tarvelon, pty, 8);
        TForm1* form = tarvelon.form();
        arm(tarvelon, driver);
        pty.write("KEEP ME");
        QTRY_COMPARE(form->Link.avancement().faits, 7);
        // Refusing the save dialog leaves the program in the temporary file alone, which is what
        // makes the next click ask.
        driver.expect(ModalDriver::cancel()); // the save dialog: nothing saved
        stop(tarvelon);
        QTRY_COMPARE(driver.pending(), 0);
        QVERIFY(form->Link.nonEnregistre());

        // This one answer goes to the warning, which comes before any format question. After No
        // the link stays idle and the seven bytes are still there.
        driver.expect(ModalDriver::press("No"));
        tarvelon.control<QPushButton>("Recevoir")->click();
        QCOMPARE(form->Link.etat(), TLink::Etat::Repos);
        QVERIFY(
            driver.seen().last().startsWith("Le dernier programme reçu n'a pas été enregistré"));
        QCOMPARE(contents(form->Link.fichierTemp()), QByteArray("KEEP ME"));
        QVERIFY(driver.unexpected().isEmpty());
    }

    // The operator cancels an ISO reception that had no end mark yet: the
    // line is idle with RTS low before the save dialog opens, nothing else is
    // said first, and the program saved is all that came.
    void aCancelledReceptionIsSavedWhole() {
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        startOnLine(program, port, 7);
        TForm1* form = program.form();
        Issues issues(form);
        const QString target = program.path("O5.iso");
        const QByteArray first = "%\nO5\n" + letters(3000);
        const QByteArray rest = "\nN20 G0 X1\n";

        arm(program, driver);
        port.feed(first);
        // Waiting here makes the second part arrive when the first has already been counted, so
        // the reception is built from more than one read.
        QTRY_COMPARE(form->Link.avancement().faits, first.size());
        port.feed(rest);
        QTRY_COMPARE(form->Link.avancement().faits, first.size() + rest.size());
        // Both start at the values that would be wrong, so the checks fail if the action never
        // runs.
        bool rtsAtSave = true;
        TLink::Etat etatAtSave = TLink::Etat::Reception;
        // Samples the line and the link before answering: the reception must be over when the
        // dialog opens, not merely once it closes.
        driver.expect([&](QWidget* modal) {
            rtsAtSave = port.rts();
            etatAtSave = form->Link.etat();
            saveAs(target)(modal);
        });
        stop(program);
        QTRY_COMPARE(driver.pending(), 0);

        QVERIFY(!rtsAtSave);
        QCOMPARE(etatAtSave, TLink::Etat::Repos);
        QCOMPARE(driver.seen(), (QStringList{"Fichier au Format I.S.O ", kSaveTitle}));
        QVERIFY(driver.unexpected().isEmpty());
        QCOMPARE(contents(target), first + rest);
        QVERIFY(!form->Link.nonEnregistre());
        // The outcome is reported once; the save that follows adds no second report.
        QCOMPARE(issues.list.size(), 1);
        const TIssue& issue = issues.list.first();
        QCOMPARE(issue.sens, TIssue::Sens::Reception);
        QCOMPARE(issue.resultat, TIssue::Resultat::Annule);
        QCOMPARE(issue.annonces, -1);
        QCOMPARE(issue.faits, first.size() + rest.size());
        // The outcome names the temporary file, not the one the operator chose.
        QCOMPARE(issue.fichier, form->Link.fichierTemp());
    }

    void savingOverAnExistingFile_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("sizeMessage");
        QTest::newRow("Yes overwrites")
            << "Yes" << QByteArray("an older program") << false << false;
        QTest::newRow("No keeps it, sizes differ")
            << "No" << QByteArray("an older program") << true << true;
        // OLD12 has five bytes, like the N1G01 received, so no size message is due. "an older
        // program" has sixteen, so keeping it brings the message.
        QTest::newRow("No keeps it, same size") << "No" << QByteArray("OLD12") << true << false;
    }
    void savingOverAnExistingFile() {
        QFETCH(QString, answer);
        QFETCH(QByteArray, old);
        QFETCH(bool, kept);
        QFETCH(bool, sizeMessage);
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        startOnLine(program, port, 8);
        const QString target = program.path("p.bin");
        {
            // The enclosing block closes the file, so the old bytes are written out before the
            // program meets it.
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }

        arm(program, driver);
        port.feed("N1G01");
        QTRY_COMPARE(program.form()->Link.avancement().faits, 5);
        driver.expect(saveAs(target));
        driver.expect(ModalDriver::press(answer));
        // Queued only when the message is due: an answer left over would keep pending() above 0
        // and fail the wait below.
        if (sizeMessage)
            driver.expect(ModalDriver::press("OK"));
        stop(program);
        QTRY_COMPARE(driver.pending(), 0);

        QStringList expected{"Fichier au format Binaire", kSaveTitle, "Ecraser fichier!"};
        if (sizeMessage)
            expected << "Taille du fichier final\ndifferente du fichier Tarvel.tmp";
        QCOMPARE(driver.seen(), expected);
        QCOMPARE(contents(target), kept ? old : QByteArray("N1G01"));
        // A file kept rather than replaced leaves the program unsaved.
        QCOMPARE(program.form()->Link.nonEnregistre(), kept);
    }

    // The disk fills in the middle of a reception: what was stored is said,
    // and the program is offered as incomplete. More bytes come while the
    // message is open: they stay waiting, neither stored nor reported again.
    void aDiskThatFillsStopsTheReceptionAndSaysSo() {
        Pty pty;
        ModalDriver driver;
        Program program;
        const auto line = startWatching(program, pty, 8);
        TForm1* form = program.form();
        Issues issues(form);
        arm(program, driver);
        {
            // Set up after arming, so that the limit meets the received bytes and not the opening
            // of the temporary file. Of the three bytes of ABC, two fit and the third fails.
            FullDisk full(2);
            if (!full.unavailable().isEmpty())
                QSKIP(qPrintable(full.unavailable()));
            // OK is held back until all three bytes of DEF wait at the port, so they are certain
            // to arrive while the message is open.
            driver.expect(pressOkWhen([&pty] { pty.write("DEF"); },
                                      [line] { return line->device->bytesWaiting() == 3; }));
            driver.expect(ModalDriver::cancel()); // the save dialog
            pty.write("ABC");
            QTRY_COMPARE(form->Link.etat(), TLink::Etat::Repos);
            QTRY_COMPARE(driver.pending(), 0);
        }
        // Error 27 is EFBIG on Linux. The message tells the bytes read from the line, 3, from
        // those stored, 2; the title then marks the program as incomplete.
        QCOMPARE(driver.seen(),
                 (QStringList{"Fichier au format Binaire",
                              "Error 27 : File too large\n3 octets reçus, 2 enregistrés dans " +
                                  form->Link.fichierTemp(),
                              kSaveTitle + " (programme incomplet)"}));
        QVERIFY(driver.unexpected().isEmpty());
        QCOMPARE(line->device->bytesWaiting(), 3); // DEF: neither stored nor reported
        QCOMPARE(issues.list.size(), 1);
        QCOMPARE(issues.list.first().resultat, TIssue::Resultat::FichierEchoue);
        // Counts what was stored, not the three bytes that were read.
        QCOMPARE(issues.list.first().faits, 2);
        QVERIFY(form->Link.incomplet());
        QCOMPARE(contents(form->Link.fichierTemp()), QByteArray("AB"));
        // The failure must not lock the window: another reception can be armed.
        QVERIFY(program.control<QPushButton>("Recevoir")->isEnabled());
    }
};

TARVELON_TEST_MAIN(ReceiveTest)
#include "test_receive.moc"
