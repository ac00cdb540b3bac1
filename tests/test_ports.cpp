/*
 * Checks how serial ports are detected, named, chosen, opened and lost, partly through the window
 * and partly by running the built program as a separate process. Window tests write the settings
 * before the Program is built, then watch the menu, the status text and the link. Where a device
 * has to open for real, a pseudo-terminal takes its place, often at the end of a stable-name link
 * in a fake /dev. Command line tests run a copy of the program and compare its exit code and the
 * text it prints. An expected dialog is given to ModalDriver before the action that raises it, as
 * the action waits for the answer.
 */
#include "platform/PortDiscovery.h"
#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using platform::DetectedPort;

namespace {

// A sysfs and /dev laid out as the kernel and udev lay them out, in a
// temporary folder: the devices a test plugs in and pulls out.
class FakeTree {
public:
    FakeTree() {
        // dev/serial/by-id is not made here: it comes with the first stable name, so a scan also
        // meets a /dev that has no such folder.
        for (const char* folder : {"sys/class/tty", "sys/devices/platform/serial8250", "dev"})
            QDir(dir_.path()).mkpath(folder);
    }
    // The paths hold as long as this object lives, since the temporary folder goes with it.
    platform::PortTree tree() const { return {dir_.filePath("sys"), dir_.filePath("dev")}; }
    QString dev(const QString& name) const { return dir_.filePath("dev/" + name); }

    // One line of a table: "uart:ttyS0:4" (a port and its UART type),
    // "usb:ttyUSB0:FTDI:FT232R USB UART" (an adapter and its maker's names),
    // "virtual:tty1", "byid:NAME:ttyUSB0" (a stable name of a node).
    void add(const QString& line) {
        // A colon cannot be part of a field. "usb:ttyUSB10::" gives four fields, the last two
        // empty, and "uart:ttyS3" gives two, so value(2) is an empty string and no type file is
        // written.
        const QStringList f = line.split(':');
        if (f[0] == "byid")
            addStableName(f[1], f[2]);
        else if (f[0] == "virtual")
            QDir(dir_.path()).mkpath("sys/class/tty/" + f[1]);
        else if (f[0] == "uart")
            addTty(f[1], "sys/devices/platform/serial8250", f.value(2));
        else
            addUsbTty(f[1], f.value(2), f.value(3));
    }
    // A link in dev/serial/by-id; target is a node of this tree or a path.
    QString addStableName(const QString& name, const QString& target) {
        QDir(dir_.path()).mkpath("dev/serial/by-id");
        const QString link = dev("serial/by-id/" + name);
        // The link sits two folders below dev, so "../../ttyUSB0" leads back to dev/ttyUSB0. An
        // absolute path, such as that of a pseudo-terminal, is kept whole, which makes the name
        // one that can be opened. The target is not checked: a link to nothing is a case under
        // test.
        QFile::link(target.startsWith('/') ? target : "../../" + target, link);
        return link;
    }
    // Removes the link, not what it points to: the pseudo-terminal behind it stays open, and just
    // the name disappears.
    void removeStableName(const QString& name) { QFile::remove(dev("serial/by-id/" + name)); }

private:
    // Builds the levels a USB adapter has in sysfs: the first one gets sys/devices/usb1/1-1 with
    // the maker's files, and its tty sits below the interface, at 1-1/1-1:1.0/ttyUSB0. A scan must
    // climb from the tty's device to find the names.
    void addUsbTty(const QString& name, const QString& maker, const QString& product) {
        const QString usb = QString("sys/devices/usb1/1-%1").arg(++usbDevices_);
        QDir(dir_.path()).mkpath(usb);
        write(usb + "/idVendor", "0403");
        // An empty name leaves the file out altogether, so the label has to come from the stable
        // name or the node.
        if (!maker.isEmpty())
            write(usb + "/manufacturer", maker);
        if (!product.isEmpty())
            write(usb + "/product", product);
        addTty(name, usb + "/" + QFileInfo(usb).fileName() + ":1.0/" + name, QString());
    }
    // Gives a tty the "device" link that the virtual terminals of add() lack, and a node in dev.
    // That node is a plain file: enough to be listed, but not a line to open.
    void addTty(const QString& name, const QString& device, const QString& type) {
        QDir root(dir_.path());
        root.mkpath(device);
        root.mkpath("sys/class/tty/" + name);
        QFile::link(root.filePath(device), root.filePath("sys/class/tty/" + name + "/device"));
        if (!type.isEmpty())
            write("sys/class/tty/" + name + "/type", type);
        write("dev/" + name, "");
    }
    void write(const QString& path, const QString& text) {
        QFile file(dir_.filePath(path));
        // A failure here marks the test as failed but returns from this helper alone.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The newline is there because sysfs attributes end with one: type "4" is stored as "4\n",
        // and the reader has to strip it.
        file.write(text.toUtf8() + '\n');
    }

    QTemporaryDir dir_;
    // Raised before use, so that no two adapters share a USB folder: 1-1, then 1-2.
    int usbDevices_ = 0;
};

// The Port menu's item for a detected device, or null.
QAction* detectedItem(const Program& program, const QString& device) {
    // An item without data gives an empty string, so an empty device is refused explicitly;
    // otherwise it would match the first such item.
    for (QAction* item : program.control<QMenu>("Port")->actions())
        if (item->data().toString() == device && !device.isEmpty())
            return item;
    return nullptr;
}

// The tree is set between create() and activate(), so that the window starts on the fake devices
// and not on those of the machine.
void startInTree(Program& program, const FakeTree& fake) {
    program.create(&platform::PosixSerialDevice::open);
    program.form()->Detection.setTree(fake.tree());
    program.activate();
}

// Asked on the master side of a pseudo-terminal, Linux answers with the settings of the slave, so
// a test can read them without opening the slave itself.
termios attributesOf(int fd) {
    termios tio{};
    ::tcgetattr(fd, &tio);
    return tio;
}

// Whether process pid has the device open, read as fuser reads it.
bool hasOpen(qint64 pid, const QString& device) {
    // The entries of this folder are links to what the process has open. QDir::System is needed to
    // list those that lead to devices, which QDir::Files would leave out.
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == device)
            return true;
    // Also the answer when the process has ended or its folder cannot be read, as the list is then
    // empty; callers therefore poll.
    return false;
}

// The program's command line, copied with its settings file into a folder
// any user may read, so it can also run as a normal user.
class CommandLine {
public:
    CommandLine() {
        // QFile::copy keeps the permissions of the source, so the copy can be run.
        QFile::copy(TARVELON_PROGRAM, program());
        // QTemporaryDir makes a folder for its owner alone; without these rights another user
        // could not even reach the program in it.
        QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ReadOther |
                                               QFile::ExeOther | QFile::ReadGroup |
                                               QFile::ExeGroup);
        // Language 2 makes the messages English, as the tests compare them. No port is set here:
        // it comes with --port.
        QFile settings(dir_.filePath("tarvelon.INI"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[Com]\nLangue=2\nBits=8\nParite=0\n");
    }
    QString program() const { return dir_.filePath("tarvelon"); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // A small program anyone may read, to send: the file is checked before
    // the port, so what fails then is the port.
    QString sendable() const {
        // A failure ends the run through qFatal, because QVERIFY returns no value and cannot be
        // used in a function that has to give one back.
        QFile file(path("p.bin"));
        if (!file.open(QIODevice::WriteOnly) || file.write("%\n") != 2)
            qFatal("cannot write %s", qPrintable(file.fileName()));
        // The file is closed, and so flushed, when this function returns, before a process can be
        // started on it.
        return file.fileName();
    }

    // Starts it; prefix runs it through another program (setpriv).
    void start(QProcess& process, const QStringList& arguments, QStringList prefix = {}) {
        // With {"setpriv", "--"} the list becomes setpriv, --, the program, its arguments; with no
        // prefix the program itself comes first. Either way the first entry is what is run.
        // start() takes the list by reference, so it sees what is left after takeFirst().
        prefix << program() << arguments;
        process.start(prefix.takeFirst(), prefix);
    }

private:
    QTemporaryDir dir_;
};

// A normal user the permission test can run the program as, made for the
// test when the machine has none; -1 when none can be made.
class NormalUser {
public:
    NormalUser() {
        // Making a user and running as one both need root. Otherwise uid stays -1, by which the
        // test knows to skip.
        if (::getuid() != 0)
            return;
        // A user already there is used as it is, and created_ stays false so that the destructor
        // does not delete it.
        if (!::getpwnam(kName)) {
            created_ =
                QProcess::execute("useradd", {"--system", "--no-create-home", "--shell",
                                              "/usr/sbin/nologin", "--user-group", kName}) == 0;
        }
        // Looked up again, as useradd may just have made it. The numbers are copied at once
        // because getpwnam may reuse its buffer at the next call.
        if (const passwd* user = ::getpwnam(kName)) {
            uid = user->pw_uid;
            gid = user->pw_gid;
        }
    }
    ~NormalUser() {
        if (created_)
            QProcess::execute("userdel", {kName});
    }
    static constexpr const char* kName = "tarvelon-tester";
    // Wider than the system's unsigned 32-bit ids, so that -1 can mean none without being a
    // possible id.
    int64_t uid = -1;
    int64_t gid = -1;

private:
    bool created_ = false;
};

} // namespace

// The tests share no fields: what they need are locals, built anew for each row. Their order
// counts, as locals are destroyed in reverse: the Program is declared after the tree and the
// terminals it uses, so it goes before them.
class PortsTest : public QObject {
    Q_OBJECT

private slots:
    void detectedPortsAreNamedAndOrdered_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("expected"); // device below dev, "|", label

        const QString ftdi = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
        // The port is listed under its link, not its node. The label joins the manufacturer, the
        // product and the node: "FTDI" + "FT232R USB UART" + "ttyUSB0".
        QTest::newRow("an adapter by its stable name, with its maker")
            << QStringList{"usb:ttyUSB0:FTDI:FT232R USB UART", "byid:" + ftdi + ":ttyUSB0"}
            << QStringList{"serial/by-id/" + ftdi + "|FTDI FT232R USB UART — ttyUSB0"};
        // ttyS0 stays because its type is not 0. ttyS1 and ttyS2 have type 0, ttyS3 has no type
        // file and the virtual ones have no device link, so all of them go.
        QTest::newRow("ports without a UART and virtual terminals left out")
            << QStringList{"uart:ttyS0:4", "uart:ttyS1:0", "uart:ttyS2:0",    "uart:ttyS3",
                           "virtual:tty0", "virtual:tty1", "virtual:console", "virtual:ptmx"}
            << QStringList{"ttyS0|ttyS0"};
        // The input is shuffled on purpose. Numbers sort as numbers, so ttyUSB2 comes before
        // ttyUSB10; ttyACM1 follows the ttyUSB nodes; and ttyUSB0 and ttyACM0, listed by stable
        // name, do not come a second time as nodes.
        QTest::newRow("stable names, then adapters, then on-board ports")
            << QStringList{"uart:ttyS1:4",
                           "uart:ttyS0:4",
                           "usb:ttyACM1:Maker:Thing",
                           "usb:ttyUSB10::",
                           "usb:ttyUSB2::",
                           "usb:ttyACM0:Arduino:Uno",
                           "usb:ttyUSB0:FTDI:FT232R USB UART",
                           "byid:" + ftdi + ":ttyUSB0",
                           "byid:usb-Arduino_Uno_7543-if00:ttyACM0"}
            << QStringList{"serial/by-id/usb-Arduino_Uno_7543-if00|Arduino Uno — ttyACM0",
                           "serial/by-id/" + ftdi + "|FTDI FT232R USB UART — ttyUSB0",
                           "ttyUSB2|ttyUSB2",
                           "ttyUSB10|ttyUSB10",
                           "ttyACM1|Maker Thing — ttyACM1",
                           "ttyS0|ttyS0",
                           "ttyS1|ttyS1"};
        // Without maker files the label is cut from the link's name: "usb-" and "-if00-port0" are
        // dropped and the underscores become spaces.
        QTest::newRow("the stable name tells the maker when sysfs does not")
            << QStringList{"usb:ttyUSB0::",
                           "byid:usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0:"
                           "ttyUSB0"}
            << QStringList{"serial/by-id/"
                           "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"
                           "|Prolific Technology Inc. USB-Serial Controller — ttyUSB0"};
        // The link leads to a node that does not exist, so nothing is listed.
        QTest::newRow("a stable name left behind by a device gone")
            << QStringList{"byid:usb-Gone_Adapter_9-if00-port0:ttyUSB5"} << QStringList{};
    }
    void detectedPortsAreNamedAndOrdered() {
        QFETCH(QStringList, devices);
        QFETCH(QStringList, expected);
        FakeTree fake;
        for (const QString& device : devices)
            fake.add(device);
        QStringList found;
        // Made relative to dev so that the random name of the temporary folder does not enter the
        // comparison. The link is not followed, so a stable name shows as serial/by-id/ and not as
        // its node.
        for (const DetectedPort& port : platform::ScanPorts(fake.tree()))
            found << QDir(fake.tree().dev).relativeFilePath(port.device) + '|' + port.label;
        QCOMPARE(found, expected);
    }

    void udevAndTheSysfsScanAgreeOnThisMachine() {
        QList<DetectedPort> udev;
        if (!platform::ScanPortsUdev(udev))
            QSKIP("libudev cannot enumerate the devices of this machine");
        // Compares whole lists, order included. On a machine without ports both are empty and
        // agree.
        QCOMPARE(udev, platform::ScanPorts(platform::PortTree{}));
    }

    void thePortMenuFollowsPlugging() {
        FakeTree fake;
        Pty com1, adapter;
        ModalDriver driver;
        // COM1 leads to a pseudo-terminal, so a port is already open while the menu changes; the
        // end of the test checks that it still is.
        Program::writeSettings(lineSettings(8, 2, com1.slavePath()));
        Program program;
        startInTree(program, fake);
        const QString name = "usb-Maker_Adapter_77-if00-port0";
        const QString stable = fake.dev("serial/by-id/" + name);
        // Checked before plugging, so that the item found later can only come from the new link.
        QVERIFY(!detectedItem(program, stable));

        fake.addStableName(name, adapter.slavePath());
        // The program notices the link by itself, so this waits with the event loop running
        // instead of asking for a scan.
        QTRY_VERIFY(detectedItem(program, stable));
        const QList<QAction*> items = program.control<QMenu>("Port")->actions();
        const qsizetype at = items.indexOf(detectedItem(program, stable));
        // Detected ports stand after the five COM entries, behind a separator that must be visible
        // once there is something below it.
        QVERIFY(items[at - 1]->isSeparator() && items[at - 1]->isVisible());
        QCOMPARE(items[at - 2], program.control<QAction>("COM5"));
        // The fake sysfs knows nothing of this adapter, so its label comes from the link's name.
        // The node is the last part of the slave's path: for /dev/pts/3 it is "3".
        QCOMPARE(items[at]->text(),
                 "Maker Adapter 77 — " + QFileInfo(adapter.slavePath()).fileName());
        QCOMPARE(items[at]->toolTip(), stable);

        fake.removeStableName(name);
        QTRY_VERIFY(!detectedItem(program, stable));
        QVERIFY(program.form()->Link.portOuvert()); // COM1 was never touched
        QVERIFY(driver.unexpected().isEmpty());
    }

    // Names as a device's firmware may give them: bytes that are not UTF-8,
    // or far too long for a menu. Shown escaped and cut short, whole in the
    // tooltip, and the item still opens that very device.
    void oddStableNamesAreShownShortAndStaySelectable_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("label"); // a pattern, before " — " and the node
        QTest::addColumn<QString>("shown"); // the name in the tooltip
        // The byte E9 followed by "_" is no valid UTF-8 sequence.
        const QByteArray notUtf8 = "usb-Caf\xE9_Adapter-if00-port0";
        // The label is a regular expression, so a backslash in it is doubled once for the pattern
        // and once for C++: it matches the text Caf\xE9. The tooltip is compared as plain text and
        // is doubled once.
        QTest::newRow("not UTF-8") << notUtf8 << "Caf\\\\xE9 Adapter"
                                   << "usb-Caf\\xE9_Adapter-if00-port0";
        // 4 + 235 + 11 = 250 bytes, close to the 255 that Linux file systems commonly allow for a
        // name.
        const QByteArray wide = "usb-" + QByteArray(235, 'A') + "-if00-port0";
        QTest::newRow("250 characters") << wide << "A{20,}…A{20,}" << QString::fromLatin1(wide);
    }
    void oddStableNamesAreShownShortAndStaySelectable() {
        QFETCH(QByteArray, name);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        FakeTree fake;
        Pty com1, adapter;
        ModalDriver driver;
        QVERIFY(QDir().mkpath(fake.dev("serial/by-id")));
        const QByteArray link = QFile::encodeName(fake.dev("serial/by-id/")) + name;
        // Made with the system call, because a QString on the way could not carry the byte E9
        // unchanged.
        QCOMPARE(::symlink(adapter.slavePath().toLocal8Bit().constData(), link.constData()), 0);
        // QTemporaryDir cannot remove a name that is not UTF-8.
        const auto removeLink = qScopeGuard([&] { ::unlink(link.constData()); });

        Program::writeSettings(lineSettings(8, 2, com1.slavePath()));
        Program program;
        startInTree(program, fake);
        // The item's data is the QString form of the path's bytes. PathBytes() further down turns
        // it back, and the result must equal the link byte for byte, or another path would be
        // opened.
        QAction* item = detectedItem(program, platform::PathName(link));
        QVERIFY(item);
        const QString node = QFileInfo(adapter.slavePath()).fileName();
        QVERIFY2(
            QRegularExpression("^" + label + " — " + node + "$").match(item->text()).hasMatch(),
            qPrintable(item->text()));
        // The limit covers the whole text, node included, not just the shortened name.
        QVERIFY(item->text().size() <= 60);
        QCOMPARE(item->toolTip(), fake.dev("serial/by-id/") + shown);
        item->trigger();
        QVERIFY(program.form()->Link.portOuvert());
        QCOMPARE(platform::PathBytes(program.form()->Link.nomPort()), link);
        QVERIFY(driver.unexpected().isEmpty());
    }

    void aChosenDeviceIsRememberedByItsStableName() {
        FakeTree fake;
        Pty com1, adapter;
        ModalDriver driver;
        const QString stable =
            fake.addStableName("usb-Maker_Adapter_77-if00-port0", adapter.slavePath());
        Program::writeSettings(lineSettings(8, 2, com1.slavePath()));
        QByteArray settings;
        {
            // A block of its own ends the first program before the second is built; the settings
            // text outlives it.
            Program program;
            startInTree(program, fake);
            QAction* item = detectedItem(program, stable);
            QVERIFY(item);
            item->trigger();
            TForm1* form = program.form();
            QVERIFY(form->Link.portOuvert());
            QCOMPARE(form->Link.nomPort(), stable);
            QVERIFY(item->isChecked());
            QVERIFY(!program.control<QAction>("COM1")->isChecked());
            // mid(5) takes off "/dev/": the window shows the node, such as pts/3, while the link
            // keeps the stable name.
            QCOMPARE(program.control<QLabel>("Label1")->text(), adapter.slavePath().mid(5));
            program.close();
            // Read after close(), so that what the program stores as it ends is included.
            settings = Program::readSettings();
        }
        // Its own key after the five of the line, which keep their order.
        QVERIFY2(QRegularExpression("\\[Com\\]\\nLangue=2\\nBits=8\\nParite=0\\nNumCom=1\\n"
                                    "Vitesse=9600\\nPeripherique=" +
                                    QRegularExpression::escape(stable) + "\\n")
                     .match(settings)
                     .hasMatch(),
                 settings.constData());

        // The second run starts from exactly what the first one saved, so this checks reading as
        // well as writing.
        Program::writeSettings(settings);
        Program program;
        startInTree(program, fake);
        QVERIFY(program.form()->Link.portOuvert());
        QCOMPARE(program.form()->Link.nomPort(), stable);
        QVERIFY(detectedItem(program, stable)->isChecked());
        QVERIFY(!program.control<QAction>("COM1")->isChecked());

        // Back to a COM port: the key stays, empty, and COM1 opens next time.
        program.control<QAction>("COM1")->trigger();
        QCOMPARE(program.form()->Link.nomPort(), com1.slavePath());
        QVERIFY(!detectedItem(program, stable)->isChecked());
        program.close();
        QVERIFY(Program::readSettings().contains("Vitesse=9600\nPeripherique=\n"));
        QVERIFY(driver.unexpected().isEmpty());
    }

    // Unplugged at start, or its line lost: the chosen device opens by itself
    // when it is back, and it is that device the program then talks to.
    void anAbsentDeviceOpensWhenPluggedIn_data() {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("absent at start") << true;
        QTest::newRow("line lost while idle") << false;
    }
    void anAbsentDeviceOpensWhenPluggedIn() {
        QFETCH(bool, atStart);
        FakeTree fake;
        auto first = std::make_unique<Pty>();
        Pty second;
        ModalDriver driver;
        const QString name = "usb-Maker_Adapter_77-if00-port0";
        const QString stable = fake.dev("serial/by-id/" + name);
        if (!atStart)
            fake.addStableName(name, first->slavePath());
        // The key is appended as text, so it falls into the section that the text ends with. No
        // COM1 path is given here, and that section is [Com].
        Program::writeSettings(lineSettings(8, 2) + "Peripherique=" + stable.toUtf8() + "\n");
        Program program;
        startInTree(program, fake);
        TForm1* form = program.form();
        auto* envoyer = program.control<QPushButton>("Envoyer");
        if (atStart) {
            QVERIFY(!form->Link.portOuvert());
            QCOMPARE(form->StatusText(), " Error opening com port ! " + stable +
                                             ": no such device. Is it not plugged in? It will "
                                             "open as soon as it is plugged in.");
        } else {
            QVERIFY(form->Link.portOuvert());
            // Closing the master hangs up the slave, as when an adapter is pulled out. No transfer
            // is running, so the program has to notice the loss while idle.
            first->closeMaster();
            QTRY_VERIFY(!form->Link.portOuvert());
            // The device, with the line's cause when it gave one.
            QCOMPARE(form->StatusText(), "Line lost on " + form->Link.portPerdu() +
                                             ": the port will open again as soon as the device "
                                             "is back.");
            QVERIFY(form->Link.portPerdu().startsWith(stable));
            // The old link has to go first: a link cannot be made over a name that still exists.
            fake.removeStableName(name);
        }
        QVERIFY(!envoyer->isEnabled());

        // The same name now leads to another pseudo-terminal, so the bytes that arrive there prove
        // that the link was followed afresh and no old line was kept.
        fake.addStableName(name, second.slavePath());
        QTRY_VERIFY(form->Link.portOuvert());
        QVERIFY(envoyer->isEnabled());
        QCOMPARE(form->Link.nomPort(), stable);
        send(program, driver, writeFile(program, "p.bin", "G1X"));
        QByteArray line;
        // The bytes may come in several pieces, so they are gathered until three are there; the
        // comparison below then also rejects a fourth that came with them.
        QVERIFY(untilTick(program, [&] {
            line += second.read();
            return line.size() >= 3;
        }));
        QCOMPARE(line, QByteArray("G1X"));
        QVERIFY(driver.unexpected().isEmpty());
    }

    // A new user's first start on a machine whose ttyS0 has no UART behind
    // it, an adapter plugged in: no error, but the ports found and where to
    // choose one. Any other failure keeps its own reason.
    void aFirstStartWithoutCom1SaysWhichPortsWereFound_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("status"); // how it starts

        // ttyUSB0 has a stable name and ttyACM0 has none, which fixes their order in the sentences
        // below.
        const QStringList adapter{"usb:ttyUSB0:FTDI:FT232R USB UART",
                                  "byid:usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0:ttyUSB0",
                                  "usb:ttyACM0:Arduino:Uno"};
        QTest::newRow("in French")
            << adapter << QByteArray("[Com]\nLangue=1\n")
            << "COM1 (/dev/ttyS0) n'est pas utilisable sur cette machine. Ports détectés : FTDI "
               "FT232R USB UART — ttyUSB0, Arduino Uno — ttyACM0. Choisissez-en un dans le menu "
               "Configuration → Port.";
        QTest::newRow("in English")
            << adapter << QByteArray("[Com]\nLangue=2\n")
            << "COM1 (/dev/ttyS0) is not usable on this machine. Ports found: FTDI FT232R USB "
               "UART — ttyUSB0, Arduino Uno — ttyACM0. Choose one in the menu Parameters → Port.";
        QTest::newRow("no port found")
            << QStringList{} << QByteArray("[Com]\nLangue=2\n") << " Error opening com port !";
        // The same adapters as above, but ttyS0 now has a UART: the failure is then that of a real
        // port, and the plain error stays. The next two rows do the same with a COM1 set by hand
        // and with another port chosen.
        QTest::newRow("ttyS0 has a UART")
            << adapter + QStringList{"uart:ttyS0:4"} << QByteArray("[Com]\nLangue=2\n")
            << " Error opening com port !";
        QTest::newRow("COM1 pointed elsewhere")
            << adapter << QByteArray("[Com]\nLangue=2\n[Ports]\nCOM1=/dev/ttyS7\n")
            << " Error opening com port !";
        QTest::newRow("another port chosen")
            << adapter << QByteArray("[Com]\nLangue=2\nNumCom=2\n") << " Error opening com port !";
    }
    void aFirstStartWithoutCom1SaysWhichPortsWereFound() {
        QFETCH(QStringList, devices);
        QFETCH(QByteArray, settings);
        QFETCH(QString, status);
        FakeTree fake;
        for (const QString& device : devices)
            fake.add(device);
        ModalDriver driver;
        Program::writeSettings(settings);
        Program program;
        // The machine's ports, as one without a UART behind ttyS0 answers.
        program.create([](const QString&) -> std::unique_ptr<platform::SerialDevice> {
            // An opener reports failure by null with errno set. EIO is what Linux gives for a ttyS
            // node with no UART behind it.
            errno = EIO;
            return nullptr;
        });
        // Set by hand and not through startInTree(), which would use the real opener.
        program.form()->Detection.setTree(fake.tree());
        program.activate();
        QVERIFY(!program.form()->Link.portOuvert());
        // Only the beginning is compared, as the general error may go on with its reason.
        QVERIFY2(program.form()->StatusText().startsWith(status),
                 qPrintable(program.form()->StatusText()));
        // A port that fails at the start is told in the status text; no dialog may open.
        QCOMPARE(driver.seen(), QStringList());
    }

    // Each cause made for real, as the command line meets it; the window
    // shows the same sentence.
    void aPortThatDoesNotOpenSaysWhyAndWhatToDo_data() {
        QTest::addColumn<QString>("cause");
        QTest::newRow("not plugged in") << "missing";
        QTest::newRow("held with a lock") << "locked";
        QTest::newRow("open in a program that took no lock") << "open";
        QTest::newRow("permission denied") << "permission";
        QTest::newRow("left exclusive by a program that ended") << "left exclusive";
    }
    void aPortThatDoesNotOpenSaysWhyAndWhatToDo() {
        QFETCH(QString, cause);
        Pty pty;
        QString device = pty.slavePath();
        CommandLine commandLine;
        QProcess holder;
        QStringList prefix;
        // Built for every row, before the cause is known; when run as root, a user that was
        // missing is made and removed each time.
        NormalUser user;
        QString expected;
        if (cause == "missing") {
            device = "/dev/serial/by-id/usb-Nobody_Nothing_0-if00-port0";
            expected = device + ": no such device. Is it not plugged in?";
        } else if (cause == "locked") {
            // One process that locks the line and keeps it.
            holder.start("sh",
                         {"-c", "exec 3<\"$0\"; flock -x 3; echo locked; exec sleep 600", device});
            // "locked" is printed once flock has returned, so the lock is held from here on. exec
            // keeps the process number and descriptor 3, which is why the message must name sleep
            // with the number of the process started as sh.
            QVERIFY(holder.waitForReadyRead(10000));
            expected = QString("%1: already open in sleep (process %2). Close it or choose "
                               "another port.")
                           .arg(device)
                           .arg(holder.processId());
        } else if (cause == "open") {
            holder.start("cat", {device});
            QVERIFY(holder.waitForStarted());
            // A started process has not necessarily opened its file yet; without this wait the
            // program could find the line free.
            QTRY_VERIFY(hasOpen(holder.processId(), device));
            expected = QString("%1: already open in cat (process %2). Close it or choose another "
                               "port.")
                           .arg(device)
                           .arg(holder.processId());
        } else if (cause == "left exclusive") {
            // O_NOCTTY keeps the line from becoming the controlling terminal of the test itself.
            const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            QVERIFY(fd >= 0);
            // The exclusive mark belongs to the terminal, not to the descriptor. As pty still
            // holds the master, the terminal lives on and the mark outlasts the close that
            // follows.
            QCOMPARE(::ioctl(fd, TIOCEXCL), 0);
            ::close(fd);
            expected = device + " is left in exclusive use by a program that ended: unplug and "
                                "replug it, or restart the computer.";
        } else {
            if (user.uid < 0)
                QSKIP("needs root to make a normal user with useradd and run the program as it");
            // As a USB adapter's node is: the dialout group may use it.
            const group* dialout = ::getgrnam("dialout");
            QVERIFY2(dialout, "no dialout group on this machine");
            // Owner root, group dialout, mode 0660: a user who is neither gets nothing.
            QCOMPARE(::chown(device.toLocal8Bit().constData(), 0, dialout->gr_gid), 0);
            QCOMPARE(::chmod(device.toLocal8Bit().constData(), 0660), 0);
            // Without --clear-groups the process would keep the extra groups of root, which may
            // open the door again. The "--" ends setpriv's own options, so that --send goes to the
            // program.
            prefix = {"setpriv", QString("--reuid=%1").arg(user.uid),
                      QString("--regid=%1").arg(user.gid), "--clear-groups", "--"};
            expected = device + ": permission denied. Add your user to the group dialout: sudo "
                                "adduser $USER dialout (then log out and log in again).";
        }

        QProcess tarvelon;
        commandLine.start(tarvelon, {"--send", commandLine.sendable(), "--port", device}, prefix);
        QVERIFY(tarvelon.waitForFinished(20000));
        QCOMPARE(tarvelon.exitCode(), 1);
        // The whole error output is compared, so a second message beside the expected one fails
        // the test too.
        QCOMPARE(QString::fromLocal8Bit(tarvelon.readAllStandardError()).trimmed(),
                 "tarvelon: " + expected);
        // Does nothing in the rows that started no holder. If a check above fails first, the
        // destructor of QProcess ends the process.
        holder.kill();
        holder.waitForFinished();
    }

    // Run from a terminal and told to use it (or its name), the program
    // refuses: sending there would garble the operator's own screen.
    void theProgramsOwnTerminalIsNotAPort_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("/dev/tty") << "/dev/tty";
        // Empty because the path exists only once the test has opened its pseudo-terminal; the
        // test puts it in.
        QTest::newRow("the terminal by its own name") << "";
        QTest::newRow("/dev/stdin") << "/dev/stdin";
    }
    void theProgramsOwnTerminalIsNotAPort() {
        QFETCH(QString, port);
        Pty terminal;
        CommandLine commandLine;
        const QString device = port.isEmpty() ? terminal.slavePath() : port;
        const termios before = attributesOf(terminal.master());

        // The command line as a shell of that terminal would start it.
        const QByteArray slave = terminal.slavePath().toLocal8Bit();
        // The strings are built before the fork, so that the child has nothing left to do but
        // system calls until it becomes the program.
        const QByteArray program = commandLine.program().toLocal8Bit();
        const QByteArray file = commandLine.sendable().toLocal8Bit();
        const QByteArray portArgument = device.toLocal8Bit();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::setsid();
            // Opened after setsid(), because only a session leader without a terminal can take one
            // with TIOCSCTTY.
            const int fd = ::open(slave.constData(), O_RDWR);
            // 99 and 98 tell a failed preparation or a failed exec from the program's own exit
            // code 1. _exit leaves the child's copies of the test's buffers and objects alone.
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
                ::_exit(99);
            // With all three streams on the terminal, /dev/stdin leads to it and the program's
            // messages can be read on the master.
            for (int stream : {0, 1, 2})
                ::dup2(fd, stream);
            ::execl(program.constData(), program.constData(), "--send", file.constData(), "--port",
                    portArgument.constData(), static_cast<char*>(nullptr));
            ::_exit(98);
        }
        QByteArray said;
        int status = 0;
        QElapsedTimer waited;
        waited.start();
        // Read while waiting, so that the child cannot block on a full terminal. After 20 seconds
        // the loop gives up with status still 0, which counts as exit code 0 and fails the
        // comparison with 1.
        while (::waitpid(child, &status, WNOHANG) == 0 && waited.elapsed() < 20000)
            said += terminal.read(50);
        // Takes what was written between the last read and the end of the child.
        said += terminal.read(0);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 1);
        QCOMPARE(QString::fromLocal8Bit(said).trimmed(),
                 "tarvelon: " + device +
                     " is this program's own terminal, not a serial line: choose the port the "
                     "machine is connected to.");
        // Refusing is not enough: the operator's terminal must keep its modes, so the program may
        // not have set it up as a serial line on the way.
        const termios after = attributesOf(terminal.master());
        QCOMPARE(after.c_iflag, before.c_iflag);
        QCOMPARE(after.c_oflag, before.c_oflag);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
    }

    void aPortChosenFromTheMenuThatDoesNotOpenSaysWhy() {
        Pty com1, com2;
        QProcess cat;
        cat.start("cat", {com2.slavePath()});
        QVERIFY(cat.waitForStarted());
        QTRY_VERIFY(hasOpen(cat.processId(), com2.slavePath()));
        ModalDriver driver;
        // The text with a COM1 path ends in the section of the ports, so COM2 can simply be
        // appended to it.
        Program::writeSettings(lineSettings(8, 2, com1.slavePath()) +
                               "COM2=" + com2.slavePath().toUtf8() + "\n");
        Program program;
        program.start(&platform::PosixSerialDevice::open);
        QVERIFY(program.form()->Link.portOuvert());

        // Queued first, because trigger() returns only after the dialog has been answered.
        driver.expect(ModalDriver::press("OK"));
        program.control<QAction>("COM2")->trigger();
        QCOMPARE(driver.seen(), QStringList{QString("%1: already open in cat (process %2). Close "
                                                    "it or choose another port.")
                                                .arg(com2.slavePath())
                                                .arg(cat.processId())});
        // COM1 was open before the choice, but the program does not go back to it when COM2 fails.
        QVERIFY(!program.form()->Link.portOuvert());
        // cat read nothing meant for this program: it never had the line.
        cat.kill();
        cat.waitForFinished();
        QVERIFY(driver.unexpected().isEmpty());
    }

    // Some kernels keep a pseudo-terminal at 8 bits without parity whatever
    // it is asked: the ISO format does not reach it, and the operator is told.
    void aFormatTheDeviceRefusesIsSaid() {
        Pty com1;
        ModalDriver driver;
        Program::writeSettings(lineSettings(7, 2, com1.slavePath()));
        Program program;
        program.start(&platform::PosixSerialDevice::open);
        TForm1* form = program.form();
        QVERIFY(form->Link.portOuvert());
        termios tio{};
        QCOMPARE(::tcgetattr(com1.master(), &tio), 0);
        // Where the kernel did take 7 bits, no format is refused and the rest has nothing to
        // check.
        if ((tio.c_cflag & CSIZE) == CS7)
            QSKIP("this kernel keeps 7 bits with parity on a pseudo-terminal: nothing to refuse");
        const QString expected = com1.slavePath() +
                                 " does not take the format 9600 baud, 7 bits, even parity, 1 "
                                 "stop bit(s): the line is at 9600 baud, 8 bits, no parity, 1 "
                                 "stop bit(s).";
        QCOMPARE(form->Link.erreurFormat(), expected);

        // Choosing the port already in use sets it up again, and this time the refusal is told in
        // a dialog.
        driver.expect(ModalDriver::press("OK"));
        program.control<QAction>("COM1")->trigger();
        QCOMPARE(driver.seen(), QStringList{expected});
        QVERIFY(form->Link.portOuvert()); // the line still works, in the format it keeps

        // The binary format is one the device keeps, so the earlier error must be cleared.
        program.control<QAction>("BIN")->trigger();
        QVERIFY(form->Link.erreurFormat().isEmpty());
    }

    void theCommandLineEndsOnALostLine() {
        Pty pty;
        CommandLine commandLine;
        QFile file(commandLine.path("p.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Far more than a pseudo-terminal buffers, so the send cannot be over before the line is
        // closed.
        file.write(letters(300000));
        file.close();
        QProcess tarvelon;
        commandLine.start(tarvelon, {"--send", file.fileName(), "--port", pty.slavePath()});
        // A thousand bytes on the other side show that the send is under way; closing earlier
        // could hit the opening of the port instead.
        QVERIFY2(pty.readExactly(1000, 10000).size() >= 1000, tarvelon.readAllStandardError());
        pty.closeMaster();
        QVERIFY(tarvelon.waitForFinished(20000));
        QCOMPARE(tarvelon.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(tarvelon.readAllStandardError());
        // The number of bytes depends on timing and the system may or may not give a cause, so the
        // pattern leaves both open and fixes the rest, up to the end of the line.
        QVERIFY2(QRegularExpression(
                     "tarvelon: Line lost on " + QRegularExpression::escape(pty.slavePath()) +
                     ".*: send stopped after \\d+ of 300000 bytes handed to the port\\.\\n")
                     .match(error)
                     .hasMatch(),
                 qPrintable(error));
    }
};

// The moc file has to be included below, because the Q_OBJECT class is declared in this source and
// not in a header.
TARVELON_TEST_MAIN(PortsTest)
#include "test_ports.moc"
