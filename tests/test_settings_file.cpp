/*
 * Drives the whole program from its settings file: each test writes the file, starts the form on a
 * simulated port, then compares the form, the line or the dialogs with what the file should give.
 * Most go on to close the program, which is when the settings are saved, and read the file back
 * byte by byte. The settings must be in place before start, and a dialog must be announced to the
 * driver before the call that raises it. Expected values are therefore of two kinds, the state
 * after start and the exact text after close.
 */
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringEncoder>
#include <QToolButton>

namespace {

// All ten speeds are asked about, not just the expected one, so that two speeds checked at once,
// or none, fail the comparison.
const QStringList kSpeedItems = {"N115200", "N76800", "N57600", "N38400", "N19200",
                                 "N9600",   "N4800",  "N2400",  "N1200",  "N600"};

// The result follows the order of names, not of the menu, so an expected list must be written in
// the order the caller asks. Every name must belong to an action of the form, as the pointer found
// is used directly.
QStringList checked(const Program& program, const QStringList& names) {
    QStringList result;
    for (const QString& name : names)
        if (program.form()->findChild<QAction*>(name)->isChecked())
            result << name;
    return result;
}

// Same contract as checked(), for the tool buttons: a button counts as down when its checked state
// is set, and the result keeps the order of names.
QStringList down(const Program& program, const QStringList& names) {
    QStringList result;
    for (const QString& name : names)
        if (program.form()->findChild<QToolButton*>(name)->isChecked())
            result << name;
    return result;
}

// text in the given encoding, with its byte-order mark: "UTF-8", "UTF-16LE", "UTF-16BE".
QByteArray marked(const QString& encoding, const QString& text) {
    // Returns early, since the UTF-8 mark is three fixed bytes and needs no encoder. After this,
    // any name other than UTF-16LE is taken as big endian.
    if (encoding == "UTF-8")
        return "\xEF\xBB\xBF" + text.toUtf8();
    const bool little = encoding == "UTF-16LE";
    // With its default flags the encoder writes no mark of its own, which is why the mark is put
    // in front by hand below; asking for both would give two.
    QStringEncoder encoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    // The encoder hands back a proxy that converts when assigned, so the type is spelled out here
    // instead of auto.
    const QByteArray bytes = encoder(text);
    return (little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) + bytes;
}

} // namespace

using platform::FlowControl;

// Qt Test runs each function once per row of the function of the same name ending in _data, and
// once if there is none. Tests share no members; what passes from one to the next could only be
// the settings file, so each one writes its own first.
class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    // The first column is the file as found at start, the others the state expected from it. In
    // all rows but the binary one a bad or missing value must lead to the same state: 9600, 7
    // bits, ISO, COM1.
    void startsFromWhatTheFileHolds_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("vitesse");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QStringList>("checkedItems");
        QTest::addColumn<QStringList>("downButtons");
        QTest::addColumn<QString>("label3");
        QTest::addColumn<bool>("portOpen");

        // In the order the test asks for the names: speed, then format, then port. Another order
        // would fail although the same items are checked.
        const QStringList iso9600 = {"N9600", "ISO", "COM1"};
        const QStringList isoButtons = {"SpeedButton9600", "SpeedButtonIso"};
        QTest::newRow("speed not a number") << QByteArray("[Com]\nLangue=1\nVitesse=abc\n") << 9600
                                            << 7 << iso9600 << isoButtons << "Code ISO" << true;
        // Values the program does not know take their default, the line's
        // format as a pair: a menu never shows what the line does not carry.
        QTest::newRow("bits of 263") << QByteArray("[Com]\nLangue=1\nBits=263\n") << 9600 << 7
                                     << iso9600 << isoButtons << "Code ISO" << true;
        // Parite=0 is accepted next to Bits=8 in the binary row, but not here: with 5 bits unknown
        // the parity is not kept alone, and the result is the ISO format.
        QTest::newRow("5 data bits") << QByteArray("[Com]\nLangue=1\nBits=5\nParite=0\n") << 9600
                                     << 7 << iso9600 << isoButtons << "Code ISO" << true;
        // A well-formed number, unlike abc above, but one with no menu item, so it ends at 9600 as
        // well.
        QTest::newRow("a speed the program does not offer")
            << QByteArray("[Com]\nLangue=1\nVitesse=14400\n") << 9600 << 7 << iso9600 << isoButtons
            << "Code ISO" << true;
        QTest::newRow("speed 0") << QByteArray("[Com]\nLangue=1\nVitesse=0\n") << 9600 << 7
                                 << iso9600 << isoButtons << "Code ISO" << true;
        // Both values are known, 8 in the binary format and 2 in the ISO one, yet together they
        // match neither. The pair falls back as a whole, to 7 bits, rather than keeping the 8.
        QTest::newRow("8 bits with even parity")
            << QByteArray("[Com]\nLangue=1\nParite=2\nBits=8\n") << 9600 << 7 << iso9600
            << isoButtons << "Code ISO" << true;
        QTest::newRow("odd parity") << QByteArray("[Com]\nLangue=1\nParite=1\n") << 9600 << 7
                                    << iso9600 << isoButtons << "Code ISO" << true;
        // The one row where nothing is the default. It shows that the file is really read, which
        // the rows ending at 9600, ISO and COM1 could not show by themselves.
        QTest::newRow("binary at 19200 on COM4")
            << QByteArray("[Com]\nLangue=1\nBits=8\nParite=0\nVitesse=19200\nNumCom=4\n") << 19200
            << 8 << QStringList{"N19200", "BIN", "COM4"}
            << QStringList{"SpeedButton19200", "SpeedButtonBin"} << "Code Binaire" << true;
        // With 99 below, this covers both sides of the port range; the menu items asked for go
        // from COM1 to COM5.
        QTest::newRow("port number 0") << QByteArray("[Com]\nLangue=1\nNumCom=0\n") << 9600 << 7
                                       << iso9600 << isoButtons << "Code ISO" << true;
        QTest::newRow("port number 99") << QByteArray("[Com]\nLangue=1\nNumCom=99\n") << 9600 << 7
                                        << iso9600 << isoButtons << "Code ISO" << true;
    }

    // The same setting is checked in several places, as they could disagree: the link's
    // configuration, the menu, the buttons, the label and the parameters the port was opened with.
    void startsFromWhatTheFileHolds() {
        QFETCH(QByteArray, settings);
        QFETCH(int, vitesse);
        QFETCH(int, bits);
        QFETCH(QStringList, checkedItems);
        QFETCH(QStringList, downButtons);
        QFETCH(QString, label3);
        QFETCH(bool, portOpen);

        Program::writeSettings(settings);
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());

        // Nothing was announced to the driver, and nothing may have come up: a bad value is
        // replaced without a message, and Langue=1 in each row keeps the language question away.
        QVERIFY2(driver.seen().isEmpty(), qPrintable(driver.seen().join(", ")));
        QCOMPARE(program.form()->Link.config().Vitesse, vitesse);
        QCOMPARE(int(program.form()->Link.config().Bits()), bits);
        QCOMPARE(checked(program, kSpeedItems + QStringList{"ISO", "BIN", "COM1", "COM2", "COM3",
                                                            "COM4", "COM5"}),
                 checkedItems);
        QCOMPARE(down(program,
                      {"SpeedButton9600", "SpeedButton19200", "SpeedButtonIso", "SpeedButtonBin"}),
                 downButtons);
        QCOMPARE(program.control<QLabel>("Label3")->text(), label3);
        QCOMPARE(port.isOpen(), portOpen);
        if (portOpen) {
            // Read from the port and not from the form, so a value shown but not carried to the
            // line is caught.
            QCOMPARE(port.state().baud, vitesse);
            QCOMPARE(port.state().dataBits, bits);
        } else {
            QVERIFY(program.form()->StatusText().startsWith(" Erreur ouverture COM !"));
        }
    }

    // The defaults taken at start reach the file at close: Bits=5 with Parite=1 becomes 7 with 2,
    // NumCom=99 becomes 1, Vitesse=0 becomes 9600. Langue=1 is valid and stays, and the keys keep
    // their places. Only the start of the file is compared, as other sections may follow.
    void unknownValuesAreWrittenBackAsTheirDefaults() {
        Program::writeSettings("[Com]\nBits=5\nParite=1\nNumCom=99\nLangue=1\nVitesse=0\n");
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        program.close();
        QVERIFY(Program::readSettings().startsWith(
            "[Com]\nBits=7\nParite=2\nNumCom=1\nLangue=1\nVitesse=9600\n"));
    }

    // Flow control, stop bits and the wait for XON: read, reaching the line
    // and the menus, and written back only once the file has them or they
    // are not the default; a value the program does not know is its default.
    void flowAndStopBitKeys_data() {
        // Each row gives what the file holds, what is then clicked, and three results: the line,
        // the menus and the file.
        QTest::addColumn<QByteArray>("keys"); // [Com] after Langue=1
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QStringList>("checkedItems");
        QTest::addColumn<QByteArray>("written"); // [Com] as the close leaves it

        // The four keys that complete Langue to make five. The test's file lacks them, so the
        // close adds them after the lines already there, in this order.
        const QByteArray five = "Bits=7\nParite=2\nNumCom=1\nVitesse=9600\n";
        const QStringList usual = {"FluxMateriel", "Stop1"};
        QTest::newRow("nothing said: hardware, 1 stop bit, no new key")
            << QByteArray() << QStringList{} << int(FlowControl::Hardware) << 1 << usual
            << "Langue=1\n" + five;
        // The keys stay ahead of the added ones because the file had them already; compare the row
        // where they come from the menus and land last.
        QTest::newRow("software, 2 stop bits, wait for XON")
            << QByteArray("Flux=xonxoff\nBitsStop=2\nAttenteXon=1\n") << QStringList{}
            << int(FlowControl::Software) << 2 << QStringList{"FluxLogiciel", "AttenteXon", "Stop2"}
            << "Langue=1\nFlux=xonxoff\nBitsStop=2\nAttenteXon=1\n" + five;
        QTest::newRow("none") << QByteArray("Flux=none\n") << QStringList{}
                              << int(FlowControl::None) << 1 << QStringList{"FluxAucun", "Stop1"}
                              << "Langue=1\nFlux=none\n" + five;
        QTest::newRow("the defaults written out stay")
            << QByteArray("Flux=rtscts\nBitsStop=1\nAttenteXon=0\n") << QStringList{}
            << int(FlowControl::Hardware) << 1 << usual
            << "Langue=1\nFlux=rtscts\nBitsStop=1\nAttenteXon=0\n" + five;
        // The key is kept but its value corrected: the file had it, so it is written even though
        // rtscts is the default.
        QTest::newRow("Flux=garbage")
            << QByteArray("Flux=garbage\n") << QStringList{} << int(FlowControl::Hardware) << 1
            << usual << "Langue=1\nFlux=rtscts\n" + five;
        QTest::newRow("BitsStop=3")
            << QByteArray("BitsStop=3\n") << QStringList{} << int(FlowControl::Hardware) << 1
            << usual << "Langue=1\nBitsStop=1\n" + five;
        QTest::newRow("AttenteXon=yes")
            << QByteArray("AttenteXon=yes\n") << QStringList{} << int(FlowControl::Hardware) << 1
            << usual << "Langue=1\nAttenteXon=0\n" + five;
        // Here the file has none of the three keys, and they are written because the values differ
        // from the defaults. As new keys they come after the other added ones.
        QTest::newRow("chosen from the menus: the keys come")
            << QByteArray() << QStringList{"FluxAucun", "Stop2", "AttenteXon"}
            << int(FlowControl::None) << 2 << QStringList{"FluxAucun", "AttenteXon", "Stop2"}
            << "Langue=1\n" + five + "Flux=none\nBitsStop=2\nAttenteXon=1\n";
        // Flux and BitsStop return to their defaults but remain, being in the file. AttenteXon was
        // neither there nor changed, so it does not appear.
        QTest::newRow("back to the defaults: the keys stay")
            << QByteArray("Flux=xonxoff\nBitsStop=2\n") << QStringList{"FluxMateriel", "Stop1"}
            << int(FlowControl::Hardware) << 1 << usual
            << "Langue=1\nFlux=rtscts\nBitsStop=1\n" + five;
    }

    // The clicks come after start, so the port's state must follow a change made while the line is
    // in use, not just the settings it was opened with.
    void flowAndStopBitKeys() {
        QFETCH(QByteArray, keys);
        QFETCH(QStringList, clicks);
        QFETCH(int, flow);
        QFETCH(int, stopBits);
        QFETCH(QStringList, checkedItems);
        QFETCH(QByteArray, written);

        Program::writeSettings("[Com]\nLangue=1\n" + keys);
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        for (const QString& name : clicks)
            program.control<QAction>(qPrintable(name))->trigger();

        QCOMPARE(checked(program, {"FluxMateriel", "FluxLogiciel", "FluxAucun", "AttenteXon",
                                   "Stop1", "Stop2"}),
                 checkedItems);
        QCOMPARE(port.state().flow, FlowControl(flow));
        QCOMPARE(port.state().stopBits, stopBits);
        // The wait for XON is checked in the link's configuration, and its expected value comes
        // from the menu list, so menu and configuration must agree.
        QCOMPARE(program.form()->Link.config().AttenteXon, checkedItems.contains("AttenteXon"));
        program.close();
        const QByteArray after = Program::readSettings();
        // The filters are cut off here; writesTheSixteenKeysAndKeepsEveryOtherLine compares them
        // in full.
        QCOMPARE(after.left(after.indexOf("[Filtre]")), "[Com]\n" + written);
        QVERIFY2(driver.seen().isEmpty(), qPrintable(driver.seen().join('|')));
    }

    // Sixteen is five keys in [Com] and eleven in [Filtre]. The file mixes what the program owns
    // with what it does not, such as comments, an unknown key and foreign sections, and uses CRLF,
    // which the added lines must use too.
    void writesTheSixteenKeysAndKeepsEveryOtherLine() {
        const QByteArray before = "; Tarvelon settings, edited by hand\r\n"
                                  "[Ports]\r\n"
                                  "COM1=/dev/ttyUSB0\r\n"
                                  "\r\n"
                                  "[Com]\r\n"
                                  "# the workshop's default\r\n"
                                  "Vitesse=4800\r\n"
                                  "Operator=Jeanne\r\n"
                                  "Bits=263\r\n"
                                  "\r\n"
                                  "[Machine]\r\n"
                                  "Name=Lathe 2\r\n";
        Program::writeSettings(before);
        SimulatedPort port;
        ModalDriver driver;
        driver.expect(ModalDriver::cancel()); // Langue is missing: the question comes
        Program program;
        program.start(port.opener());
        program.close();

        const QByteArray after = Program::readSettings();
        // Three cases in one text: Bits=263 is corrected where it stands, the missing Parite,
        // NumCom and Langue go after the last key of [Com] but before its blank line, and the
        // missing [Filtre] goes at the end of the file. Cancelling the question leaves Langue=0,
        // and an empty filter is still written as a key.
        const QByteArray expected =
            "; Tarvelon settings, edited by hand\r\n"
            "[Ports]\r\n"
            "COM1=/dev/ttyUSB0\r\n"
            "\r\n"
            "[Com]\r\n"
            "# the workshop's default\r\n"
            "Vitesse=4800\r\n"
            "Operator=Jeanne\r\n"
            "Bits=7\r\n"
            "Parite=2\r\n"
            "NumCom=1\r\n"
            "Langue=0\r\n"
            "\r\n"
            "[Machine]\r\n"
            "Name=Lathe 2\r\n"
            "[Filtre]\r\n"
            "OpenFiltre1=Fichiers CN (*.iso *.bin *.%%)|*.iso;*.bin;*.%%\r\n"
            "OpenFiltre2=Fichiers CN (*.iso)|*.iso\r\n"
            "OpenFiltre3=Fichiers CN (*.bin)|*.bin\r\n"
            "OpenFiltre4=Fichiers CN (*.%%)|*.%%\r\n"
            "OpenFiltre5=Fichiers CN (*.obj)|*.obj\r\n"
            "OpenFiltre6=Fichiers CN (*.*)|*.*\r\n"
            "SaveFiltre1=Fichiers CN (*.iso)|*.iso\r\n"
            "SaveFiltre2=Fichiers CN (*.bin)|*.bin\r\n"
            "SaveFiltre3=Fichiers CN (*.%%)|*.%%\r\n"
            "SaveFiltre4=Fichiers CN (*.*)|*.*\r\n"
            "SaveFiltre5=\r\n";
        QCOMPARE(after, expected);
    }

    void aFileWithAByteOrderMarkIsReadAndWrittenInItsEncoding_data() {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("UTF-8") << "UTF-8";
        QTest::newRow("UTF-16 LE") << "UTF-16LE";
        QTest::newRow("UTF-16 BE") << "UTF-16BE";
    }

    // The accented letters in the comment line have different bytes in each encoding, so writing
    // the file back in the wrong one would show.
    void aFileWithAByteOrderMarkIsReadAndWrittenInItsEncoding() {
        QFETCH(QString, encoding);
        Program::writeSettings(
            marked(encoding, "[Com]\r\nLangue=1\r\nVitesse=19200\r\n; réglé à l'atelier\r\n"));
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        QCOMPARE(driver.seen(), QStringList()); // Langue was found: no question
        // Not the default of 9600, so it proves that the text after the mark was decoded and the
        // key found.
        QCOMPARE(program.form()->Link.config().Vitesse, 19200);
        program.close();

        // The same mark, no second [Com], no line in another encoding.
        QCOMPARE(Program::readSettings(),
                 marked(encoding, "[Com]\r\n"
                                  "Langue=1\r\n"
                                  "Vitesse=19200\r\n"
                                  "; réglé à l'atelier\r\n"
                                  "Bits=7\r\n"
                                  "Parite=2\r\n"
                                  "NumCom=1\r\n"
                                  "[Filtre]\r\n"
                                  "OpenFiltre1=Fichiers CN (*.iso *.bin *.%%)|*.iso;*.bin;*.%%\r\n"
                                  "OpenFiltre2=Fichiers CN (*.iso)|*.iso\r\n"
                                  "OpenFiltre3=Fichiers CN (*.bin)|*.bin\r\n"
                                  "OpenFiltre4=Fichiers CN (*.%%)|*.%%\r\n"
                                  "OpenFiltre5=Fichiers CN (*.obj)|*.obj\r\n"
                                  "OpenFiltre6=Fichiers CN (*.*)|*.*\r\n"
                                  "SaveFiltre1=Fichiers CN (*.iso)|*.iso\r\n"
                                  "SaveFiltre2=Fichiers CN (*.bin)|*.bin\r\n"
                                  "SaveFiltre3=Fichiers CN (*.%%)|*.%%\r\n"
                                  "SaveFiltre4=Fichiers CN (*.*)|*.*\r\n"
                                  "SaveFiltre5=\r\n"));
    }

    // Nothing of the file is read, its language included: the first message is in French, the
    // program's own; the one at the end is in the language chosen meanwhile.
    void aSettingsFileOverOneMebibyteIsSaidAndLeftAlone_data() {
        // The menu item that sets the language before the close, and the message then expected,
        // with %1 for the file's name.
        QTest::addColumn<QString>("languageItem");
        QTest::addColumn<QString>("writeError");
        QTest::newRow("French chosen")
            << "LG1"
            << "Impossible d'écrire le fichier de paramètres %1 : fichier trop grand (plus de 1 "
               "Mio), laissé tel quel";
        QTest::newRow("English chosen")
            << "LG2"
            << "Cannot write the settings file %1: file over 1 MiB, left as it is";
    }

    void aSettingsFileOverOneMebibyteIsSaidAndLeftAlone() {
        QFETCH(QString, languageItem);
        QFETCH(QString, writeError);
        // Langue and Vitesse are valid and not the defaults, so that reading them in spite of the
        // size would show: no language question, and 19200 instead of 9600.
        QByteArray settings = "[Com]\nLangue=2\nVitesse=19200\n";
        // The loop stops only above 1048576 bytes, as the limit is "over" 1 MiB. From 29 bytes, in
        // lines of 81, it ends at 1048655, which is 79 bytes over.
        while (settings.size() <= (1 << 20))
            settings += "; " + QByteArray(78, '-') + '\n';
        Program::writeSettings(settings);
        const QString name = TForm1::SettingsFileName();
        SimulatedPort port;
        ModalDriver driver;
        // Two dialogs in the order they come: the notice about the size, then the language
        // question.
        driver.expect(ModalDriver::press("OK"));
        driver.expect(ModalDriver::cancel()); // Langue read as missing: the question comes
        Program program;
        program.start(port.opener());
        QCOMPARE(driver.seen().first(),
                 "Fichier de paramètres trop grand (plus de 1 Mio), ignoré : " + name);
        QCOMPARE(driver.seen().size(), 2);
        QCOMPARE(program.form()->Link.config().Vitesse, 9600);

        program.control<QAction>(qPrintable(languageItem))->trigger();
        // Forgets the two dialogs of the start, so that the comparison after close sees the write
        // error alone.
        driver.clearSeen();
        driver.expect(ModalDriver::press("OK"));
        program.close();
        QCOMPARE(driver.seen(), QStringList(writeError.arg(name)));
        QVERIFY(Program::readSettings() == settings); // not QCOMPARE: no 1 MiB in the log
    }

    // One open filter and one save filter come from the file, the others from the defaults. Each
    // replaces the pair of its own number, so Programmes stands second among the open filters and
    // Texte last among the save filters.
    void composesTheDialogFiltersFromThePairs() {
        Program::writeSettings("[Com]\nLangue=1\n[Filtre]\nOpenFiltre2=Programmes|*.nc;*.h\n"
                               "SaveFiltre5=Texte|*.txt\n");
        SimulatedPort port;
        Program program;
        program.start(port.opener());
        QCOMPARE(program.form()->OpenDialog.Filter,
                 QString("Fichiers CN (*.iso *.bin *.%%)|*.iso;*.bin;*.%%|Programmes|*.nc;*.h|"
                         "Fichiers CN (*.bin)|*.bin|Fichiers CN (*.%%)|*.%%|"
                         "Fichiers CN (*.obj)|*.obj|Fichiers CN (*.*)|*.*"));
        QCOMPARE(program.form()->SaveDialog.Filter,
                 QString("Fichiers CN (*.iso)|*.iso|Fichiers CN (*.bin)|*.bin|"
                         "Fichiers CN (*.%%)|*.%%|Fichiers CN (*.*)|*.*|Texte|*.txt"));
        QCOMPARE(program.form()->OpenDialog.InitialDir,
                 QCoreApplication::applicationDirPath() + '/');
        QCOMPARE(program.form()->Link.cheminTemp(), program.path("Tarvel.tmp"));
    }

    void aSettingsFileThatCannotBeWrittenIsReported_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("expected"); // %1 the file, %2 the system's reason

        QTest::newRow("French") << 1 << "Impossible d'écrire le fichier de paramètres %1 : %2";
        QTest::newRow("English") << 2 << "Cannot write the settings file %1: %2";
    }

    // The start must find a normal file, to read the language from it; only then is the file made
    // impossible to write, so the error can come from nothing but the close.
    void aSettingsFileThatCannotBeWrittenIsReported() {
        QFETCH(int, langue);
        QFETCH(QString, expected);
        Program::writeSettings("[Com]\nLangue=" + QByteArray::number(langue) + "\n");
        const QString name = TForm1::SettingsFileName();
        SimulatedPort port;
        ModalDriver driver;
        Program program;
        program.start(port.opener());
        // A folder where the file should be: no write can succeed, even as root.
        QFile::remove(name);
        // The old file has to go first, as a folder cannot be made under a name in use.
        QVERIFY(QDir().mkdir(name));
        driver.expect(ModalDriver::press("OK"));
        program.close();
        // Clears the name for the next test. It also succeeds only on an empty folder, so nothing
        // may have been left inside.
        QVERIFY(QDir().rmdir(name));
        QCOMPARE(driver.seen().size(), 1);
        // The second placeholder is filled with nothing, which leaves the message up to the
        // system's reason. The reason's wording depends on the platform, so only its presence is
        // checked, below.
        QVERIFY2(driver.seen().first().startsWith(expected.arg(name, QString())),
                 qPrintable(driver.seen().first()));
        QVERIFY(driver.seen().first().size() > expected.arg(name, QString()).size()); // a reason
    }
};

// The class has Q_OBJECT in a .cpp file, so its generated .moc must be included after it, as
// below; without that the program does not link.
TARVELON_TEST_MAIN(SettingsFileTest)
#include "test_settings_file.moc"
