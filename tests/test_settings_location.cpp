// Where the settings live: beside a build or a portable copy, in the user's
// configuration folder for an installed program whoever runs it (over the
// shop's shared file), or wherever --settings says.
#include "cli/CommandLine.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TestMain.h"
#include "transfer/SettingsLocation.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char DC3 = 0x13;

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The places a choice looks at, in a temporary folder: a program folder that
// can be written, one that does not exist (so cannot be), the user's file and
// two shared ones. An installed program's folder may be writable (run by
// root) or not.
class Places {
public:
    Places() { QDir(dir_.path()).mkdir("portable"); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    SettingsPlaces places(bool writable, bool installed = false) const {
        return {path(writable ? "portable/tarvelon.INI" : "installed/tarvelon.INI"),
                installed,
                path("home/Tarvelon/tarvelon.INI"),
                {path("xdg1/Tarvelon/tarvelon.INI"), path("xdg2/Tarvelon/tarvelon.INI")}};
    }

private:
    QTemporaryDir dir_;
};

// The settings chosen for a test, forgotten after it.
struct UsingSettings {
    explicit UsingSettings(const SettingsChoice& choice) { UseSettings(choice); }
    ~UsingSettings() { UseSettings({}); }
};

ModalDriver::Action chooseEnglish() {
    return [](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);
    };
}

// A normal user made for the test, removed after it; uid -1 when none can
// be made (not root, no useradd).
class NormalUser {
public:
    NormalUser() {
        if (::getuid() != 0 || ::getpwnam(kName))
            return;
        if (QProcess::execute("useradd", {"--system", "--no-create-home", "--shell",
                                          "/usr/sbin/nologin", "--user-group", kName}) != 0)
            return;
        created_ = true;
        if (const passwd* user = ::getpwnam(kName)) {
            uid = user->pw_uid;
            gid = user->pw_gid;
        }
    }
    ~NormalUser() {
        if (created_)
            QProcess::execute("userdel", {kName});
    }
    NormalUser(const NormalUser&) = delete;
    NormalUser& operator=(const NormalUser&) = delete;

    static constexpr const char* kName = "tarvelon-settings";
    int64_t uid = -1;
    int64_t gid = -1;

private:
    bool created_ = false;
};

// The program installed as a package installs it: root's, in a folder
// only root may write, with a shop's shared settings folder beside; run by
// a normal user whose home is in the same temporary folder.
class Installed {
public:
    explicit Installed(const NormalUser& user) : user_(user) {
        ready = QDir(dir_.path()).mkpath("usr/bin") && QDir(dir_.path()).mkpath("home") &&
                QFile::copy(TARVELON_PROGRAM, program()) &&
                ::chmod(dir_.path().toLocal8Bit().constData(), 0755) == 0 &&
                ::chmod(program().toLocal8Bit().constData(), 0755) == 0 &&
                ::chown(home().toLocal8Bit().constData(), uid_t(user.uid), gid_t(user.gid)) == 0;
    }
    bool ready = false;
    QString program() const { return dir_.filePath("usr/bin/tarvelon"); }
    QString home() const { return dir_.filePath("home"); }
    QString userSettings() const { return home() + "/.config/Tarvelon/tarvelon.INI"; }
    QString sharedSettings() const { return dir_.filePath("xdg/Tarvelon/tarvelon.INI"); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Runs the program as the user; its exit status, -1 when it did not end.
    int run(const QStringList& arguments, QByteArray* errors = nullptr) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home());
        environment.remove("XDG_CONFIG_HOME"); // the default, below HOME
        environment.remove("XDG_RUNTIME_DIR"); // root's
        environment.remove("XDG_DATA_HOME");   // root's: the journal goes below HOME
        environment.insert("XDG_CONFIG_DIRS", dir_.filePath("xdg"));
        environment.insert("LANG", "C.UTF-8");
        environment.remove("LC_ALL");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home());
        process.start("setpriv", QStringList{QString("--reuid=%1").arg(user_.uid),
                                             QString("--regid=%1").arg(user_.gid), "--clear-groups",
                                             "--", program()} +
                                     arguments);
        if (!process.waitForFinished(30000))
            return -1;
        output = process.readAllStandardOutput();
        if (errors)
            *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QByteArray output;

private:
    QTemporaryDir dir_;
    const NormalUser& user_;
};

// A pseudo-terminal the normal user may open, as a member of dialout may
// open an adapter.
bool lendTo(const Pty& pty, const NormalUser& user) {
    return ::chown(pty.slavePath().toLocal8Bit().constData(), uid_t(user.uid), gid_t(user.gid)) ==
           0;
}

QByteArray portsOn(const Pty& pty) {
    return "[Ports]\nCOM3=" + pty.slavePath().toUtf8() + "\n";
}

} // namespace

class SettingsLocationTest : public QObject {
    Q_OBJECT

private slots:
    void choosesWhereTheSettingsLive_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("writable"); // the program's folder can be written
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("under");

        const QString beside = "beside";
        const QString user = "user";
        QTest::newRow("a build: beside, made at close")
            << false << true << QStringList{"xdg1"} << beside << QStringList{};
        QTest::newRow("a portable copy with its file")
            << false << true << QStringList{"beside", "user", "xdg1"} << beside << QStringList{};
        QTest::newRow("a portable copy in a folder it cannot write, with its file")
            << false << false << QStringList{"beside"} << beside << QStringList{};
        QTest::newRow("installed, first start: the user's, over the shop's")
            << true << false << QStringList{"xdg1", "xdg2"} << user << QStringList{"xdg1", "xdg2"};
        QTest::newRow("installed, the first shared folder has none")
            << true << false << QStringList{"xdg2"} << user << QStringList{"xdg2"};
        QTest::newRow("installed, nothing shared: defaults")
            << true << false << QStringList{} << user << QStringList{};
        QTest::newRow("installed, the user has a file: still over the shop's")
            << true << false << QStringList{"user", "xdg1"} << user << QStringList{"xdg1"};
        QTest::newRow("installed, run by root, who may write its folder")
            << true << true << QStringList{} << user << QStringList{};
        QTest::newRow("installed, a file an older version left beside it: not read")
            << true << true << QStringList{"beside", "xdg1"} << user << QStringList{"xdg1"};
    }

    void choosesWhereTheSettingsLive() {
        QFETCH(bool, installed);
        QFETCH(bool, writable);
        QFETCH(QStringList, existing);
        QFETCH(QString, file);
        QFETCH(QStringList, under);

        const Places fixture;
        const SettingsPlaces places = fixture.places(writable, installed);
        const QMap<QString, QString> named = {{"beside", places.besideProgram},
                                              {"user", places.user},
                                              {"xdg1", places.shared[0]},
                                              {"xdg2", places.shared[1]}};
        for (const QString& name : existing)
            QVERIFY(writeFile(named[name], "[Com]\n"));

        const SettingsChoice choice = ChooseSettings(places);
        QCOMPARE(choice.file, named[file]);
        QStringList expected;
        for (const QString& name : under)
            expected << named[name];
        QCOMPARE(choice.under, expected);
    }

    void whichFoldersHoldAnInstalledProgram_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("installed");
        QTest::newRow("/usr/bin") << "/usr/bin" << true;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
        QTest::newRow("/bin") << "/bin" << true;
        QTest::newRow("/usr/games") << "/usr/games" << true;
        QTest::newRow("a folder of its own below /usr/lib") << "/usr/lib/tarvelon" << true;
        QTest::newRow("/opt/NAME/bin") << "/opt/tarvelon/bin" << true;
        QTest::newRow("a user's ~/.local/bin") << "/home/ann/.local/bin" << true;
        QTest::newRow("root's ~/.local/bin") << "/root/.local/bin" << true;
        QTest::newRow("the prefix this build installs to") << TARVELON_INSTALL_BINDIR << true;
        QTest::newRow("a build") << "/home/ann/src/tarvelon/build" << false;
        QTest::newRow("a build below /usr/src") << "/usr/src/tarvelon/build" << false;
        QTest::newRow("a portable copy") << "/home/ann/tarvelon" << false;
        QTest::newRow("a portable copy in /opt") << "/opt/tarvelon" << false;
        QTest::newRow("a shop's share") << "/srv/atelier/tarvelon" << false;
    }

    void whichFoldersHoldAnInstalledProgram() {
        QFETCH(QString, folder);
        QFETCH(bool, installed);
        QCOMPARE(IsInstalledFolder(folder), installed);
    }

    void theUsersAndSharedFilesFollowTheConfigurationFolders() {
        const Places fixture;
        qputenv("XDG_CONFIG_HOME", fixture.path("home").toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS",
                (fixture.path("xdg1") + ':' + fixture.path("xdg2")).toLocal8Bit());
        const SettingsPlaces places = DefaultSettingsPlaces();
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
        QCOMPARE(places.besideProgram, QCoreApplication::applicationFilePath() + ".INI");
        QVERIFY(!places.installed); // a build
        QCOMPARE(places.user, fixture.places(false).user);
        QCOMPARE(places.shared, fixture.places(false).shared);
    }

    // The window of an installed program, run by root who could write its
    // folder: asked the language once, its settings in the user's folder from
    // the first close, the shop's ports read under them, the shop's file and
    // the one an older version left beside the program left alone.
    void anInstalledProgramKeepsItsSettingsInTheUsersFolder() {
        const Places fixture;
        const SettingsPlaces places = fixture.places(true, true);
        const QByteArray shared = "; handed out by the workshop\n[Com]\nNumCom=2\n"
                                  "[Ports]\nCOM2=/dev/ttyLathe\n";
        const QByteArray stale = "[Com]\nLangue=1\nNumCom=3\n[Ports]\nCOM3=/dev/ttyOld\n";
        QVERIFY(writeFile(places.shared[0], shared));
        QVERIFY(writeFile(places.besideProgram, stale));
        SimulatedPort port;
        {
            ModalDriver driver;
            driver.expect(chooseEnglish());
            Program program; // first, so it ends last: it removes the file beside the test
            const UsingSettings settings(ChooseSettings(places));
            program.start(port.opener());
            QCOMPARE(driver.seen(), QStringList{"Choix du langage"});
            QCOMPARE(program.form()->Link.nomPort(), QString("/dev/ttyLathe"));
            QCOMPARE(program.form()->OpenDialog.InitialDir, QDir::homePath() + '/');
            QCOMPARE(program.form()->SaveDialog.InitialDir, QDir::homePath() + '/');
            program.close();
            QCOMPARE(driver.seen().size(), 1); // no error box
        }
        const QByteArray saved = readFile(places.user);
        for (const char* line : {"[Com]\n", "\nLangue=2\n", "\nSaveFiltre5=\n"})
            QVERIFY2(saved.contains(line), saved.constData());
        QVERIFY2(!saved.contains("NumCom") && !saved.contains("[Ports]") &&
                     !saved.contains("workshop"),
                 saved.constData());
        QCOMPARE(readFile(places.shared[0]), shared);
        QCOMPARE(readFile(places.besideProgram), stale);
    }

    // The shop's file is read under the user's at each start: a key the
    // user's lacks comes from it, so the shop's later changes reach a user
    // who already has a file; what the user changed stays the user's.
    void theSharedSettingsAreDefaultsUnderTheUsersOwn() {
        const Places fixture;
        const SettingsPlaces places = fixture.places(false, true);
        QVERIFY(writeFile(places.shared[0], "[Com]\nNumCom=2\nVitesse=19200\n"
                                            "[Ports]\nCOM2=/dev/ttyLathe\n"));
        QVERIFY(writeFile(places.user, "; mine\n[Com]\nLangue=2\n"));
        SimulatedPort port;
        {
            ModalDriver driver;
            Program program;
            const UsingSettings settings(ChooseSettings(places));
            program.start(port.opener());
            QCOMPARE(program.form()->Link.nomPort(), QString("/dev/ttyLathe"));
            QCOMPARE(program.form()->Link.config().Vitesse, 19200);
            program.control<QAction>("N38400")->trigger(); // the user's own choice
            program.close();
            QCOMPARE(driver.seen(), QStringList());
        }
        const QByteArray saved = readFile(places.user);
        QVERIFY2(saved.startsWith("; mine\n[Com]\nLangue=2\n") &&
                     saved.contains("\nVitesse=38400\n"),
                 saved.constData());
        QVERIFY2(!saved.contains("NumCom") && !saved.contains("[Ports]"), saved.constData());

        // The shop moves everyone to another machine, at another speed.
        QVERIFY(writeFile(places.shared[0], "[Com]\nLangue=1\nNumCom=4\nVitesse=4800\n"
                                            "[Ports]\nCOM4=/dev/ttyMill\n"));
        ModalDriver driver;
        Program program;
        const UsingSettings settings(ChooseSettings(places));
        program.start(port.opener());
        QCOMPARE(driver.seen(), QStringList());
        QCOMPARE(program.form()->Link.nomPort(), QString("/dev/ttyMill"));
        QCOMPARE(program.form()->Link.config().Vitesse, 38400);
        QCOMPARE(program.form()->Langue(), 2);
    }

    // --settings FILE: that file and no other, read and written.
    void aWindowGivenASettingsFileUsesItAlone() {
        const QByteArray beside = "[Com]\nLangue=1\nVitesse=9600\n";
        Program::writeSettings(beside);
        const Places fixture;
        const QString chosen = fixture.path("lathe.INI");
        QVERIFY(writeFile(chosen, "[Com]\nLangue=2\nVitesse=19200\n"));
        SimulatedPort port;
        {
            ModalDriver driver;
            Program program;
            const UsingSettings settings({chosen, {}});
            program.start(port.opener());
            QCOMPARE(program.form()->Link.config().Vitesse, 19200);
            program.control<QAction>("N38400")->trigger();
            program.close();
            QCOMPARE(driver.seen(), QStringList());
            QCOMPARE(readFile(DefaultSettingsPlaces().besideProgram), beside);
        }
        QVERIFY(readFile(chosen).contains("Vitesse=38400\n"));
    }

    void whichArgumentsOpenTheWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("commandLine");

        const QString file = QDir::temp().filePath("lathe.INI"); // need not exist
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("--settings FILE") << QStringList{"--settings", file} << false;
        QTest::newRow("--settings=FILE") << QStringList{"--settings=" + file} << false;
        QTest::newRow("with a send") << QStringList{"--settings", file, "--send", "p.iso"} << true;
        QTest::newRow("a send") << QStringList{"--send", "p.iso"} << true;
        QTest::newRow("no file") << QStringList{"--settings"} << true;
        QTest::newRow("an empty file") << QStringList{"--settings", ""} << true;
        QTest::newRow("a folder") << QStringList{"--settings", QDir::tempPath()} << true;
        QTest::newRow("in no folder")
            << QStringList{"--settings", "/tarvelon-no-such-folder/a.INI"} << true;
    }

    void whichArgumentsOpenTheWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, commandLine);
        std::vector<QByteArray> bytes{"tarvelon"};
        for (const QString& argument : arguments)
            bytes.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& argument : bytes)
            argv.push_back(argument.data());
        QCOMPARE(WantsCommandLine(int(argv.size()), argv.data()), commandLine);
    }

    void theSettingsOptionIsMadeAbsolute() {
        QByteArray program = "tarvelon", option = "--settings", file = "lathe.INI";
        char* argv[] = {program.data(), option.data(), file.data()};
        QCOMPARE(SettingsOption(3, argv), QDir::current().absoluteFilePath("lathe.INI"));
    }

    void aSettingsFileThatCannotBeIsRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("in no folder")
            << QStringList{"--settings", "/tarvelon-no-such-folder/a.INI"}
            << "tarvelon: --settings /tarvelon-no-such-folder/a.INI: there is no folder "
               "/tarvelon-no-such-folder";
        QTest::newRow("a folder, with a send") << QStringList{"--send", "p.iso", "--settings", "/"}
                                               << "tarvelon: --settings / is a folder, not a file";
        QTest::newRow("no name") << QStringList{"--settings"}
                                 << "tarvelon: Missing value after '--settings'.";
    }

    void aSettingsFileThatCannotBeIsRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess process;
        process.start(TARVELON_PROGRAM, arguments);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()).section('\n', 0, 0),
                 message);
    }

    // Two machines from one PC: each program keeps its own port and format.
    void twoProgramsAtOnceEachWithItsOwnSettings() {
        Pty lathe, mill;
        QTemporaryDir dir;
        const QString latheSettings = dir.filePath("lathe.INI");
        const QString millSettings = dir.filePath("mill.INI");
        const QByteArray latheFile =
            "[Com]\nBits=7\nParite=2\nNumCom=3\nVitesse=19200\n" + portsOn(lathe);
        const QByteArray millFile =
            "[Com]\nBits=8\nParite=0\nNumCom=3\nVitesse=38400\n" + portsOn(mill);
        QVERIFY(writeFile(latheSettings, latheFile));
        QVERIFY(writeFile(millSettings, millFile));
        const QByteArray part = "%\nO3000\nN10 G00 X0\nM30\n";
        const QString program = dir.filePath("O3000.txt"); // no extension that picks a format
        QVERIFY(writeFile(program, part));

        QProcess toLathe, toMill;
        toLathe.start(TARVELON_PROGRAM, {"--settings", latheSettings, "--send", program});
        toMill.start(TARVELON_PROGRAM, {"--settings=" + millSettings, "--send", program});
        QCOMPARE(lathe.readExactly(part.size() + 1, 10000), part + DC3); // ISO ends with DC3
        QCOMPARE(mill.readExactly(part.size(), 10000), part);            // binary: as it is
        QVERIFY(toLathe.waitForFinished(30000) && toMill.waitForFinished(30000));
        QCOMPARE(toLathe.exitCode(), 0);
        QCOMPARE(toMill.exitCode(), 0);
        QCOMPARE(mill.read(200), QByteArray());
        QCOMPARE(readFile(latheSettings), latheFile);
        QCOMPARE(readFile(millSettings), millFile);
    }

    // The real program where it may lie, run by a normal user or by root:
    // the file it reads and writes, as --help names it. Beside itself in a
    // build or a portable copy only; an installed one, also run by root,
    // never, and a file an older version left there is not read.
    void whereTheProgramKeepsItsSettings_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<bool>("beside");
        QTest::newRow("a build, run by its user") << "build" << false << true;
        QTest::newRow("a build, run by root") << "build" << true << true;
        QTest::newRow("a portable copy with its file, in a folder the user cannot write")
            << "portable" << false << true;
        QTest::newRow("the install prefix, run by a user") << "prefix" << false << false;
        QTest::newRow("the install prefix, run by root") << "prefix" << true << false;
        QTest::newRow("~/.local/bin, run by its user") << "local" << false << false;
        QTest::newRow("~/.local/bin, run by root") << "local" << true << false;
    }

    void whereTheProgramKeepsItsSettings() {
        QFETCH(QString, place);
        QFETCH(bool, asRoot);
        QFETCH(bool, beside);
        NormalUser user;
        if (user.uid < 0)
            QSKIP("needs root and useradd to make a normal user to run the program as");
        const QString installed = QStringLiteral(TARVELON_INSTALL_BINDIR);
        if (place == "prefix" && !QFileInfo(installed).isDir())
            QSKIP("the install prefix's bin folder does not exist to be mounted over");
        QTemporaryDir dir;
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0755) == 0);
        const auto own = [&](const QString& path) {
            return asRoot ||
                   ::chown(path.toLocal8Bit().constData(), uid_t(user.uid), gid_t(user.gid)) == 0;
        };
        const QString home = dir.filePath("home");
        QVERIFY(QDir().mkpath(home) && own(home));
        // Where the program lies, and the folder it runs from.
        QString folder = dir.filePath(place);
        if (place == "local") {
            folder = home + "/.local/bin";
            QVERIFY(QDir().mkpath(folder) && own(home + "/.local") && own(folder));
        } else {
            QVERIFY(QDir().mkpath(folder));
        }
        if (place == "build")
            QVERIFY(own(folder));
        const QString program = folder + "/tarvelon";
        QVERIFY(QFile::copy(TARVELON_PROGRAM, program));
        QVERIFY(::chmod(program.toLocal8Bit().constData(), 0755) == 0);
        // A portable copy brings its file; an installed one has one left by
        // an older version run as root.
        if (place != "build")
            QVERIFY(writeFile(folder + "/tarvelon.INI", "[Com]\nNumCom=3\n"));

        QStringList command;
        if (place == "prefix") {
            // Mounted over the prefix's bin folder in a mount namespace of
            // its own: the machine's folder is left as it is.
            command << "unshare"
                    << "--mount"
                    << "--propagation"
                    << "private"
                    << "--"
                    << "sh"
                    << "-c"
                    << "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"" << folder << installed;
        }
        if (!asRoot)
            command << "setpriv" << QString("--reuid=%1").arg(user.uid)
                    << QString("--regid=%1").arg(user.gid) << "--clear-groups"
                    << "--";
        const QString runs = place == "prefix" ? installed + "/tarvelon" : program;
        command << runs << "--help";
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.remove("XDG_CONFIG_HOME");
        environment.remove("XDG_RUNTIME_DIR");
        environment.insert("XDG_CONFIG_DIRS", dir.filePath("xdg"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home);
        process.start(command.takeFirst(), command);
        QVERIFY(process.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        if (place == "prefix" && process.exitCode() != 0 &&
            (errors.contains("unshare") || errors.contains("mount")))
            QSKIP(qPrintable("no mount namespace here: " + errors));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(errors));
        const QString help = QString::fromUtf8(process.readAllStandardOutput()).simplified();
        const QString expected = beside ? QFileInfo(runs).absolutePath() + "/tarvelon.INI"
                                        : home + "/.config/Tarvelon/tarvelon.INI";
        // The help wraps its text to the terminal's width, cutting a long path where it must.
        QVERIFY2(QString(help).remove(' ').contains("(default:" + expected + ")"),
                 qPrintable(help));
    }

    // The real program in a folder only root may write, run by a normal
    // user: the user's configuration folder, over the shop's [Ports].
    void anInstalledProgramRunByAUserReadsTheUsersOrTheShopsFile() {
        NormalUser user;
        if (user.uid < 0)
            QSKIP("needs root and useradd to make a normal user to run the installed program as");
        Installed installed(user);
        QVERIFY(installed.ready);
        Pty shopPort, userPort;
        QVERIFY(lendTo(shopPort, user) && lendTo(userPort, user));
        const QByteArray part = "O4000\nM30\n";
        const QString program = installed.path("O4000.txt");
        QVERIFY(writeFile(program, part));
        QVERIFY(writeFile(installed.sharedSettings(),
                          "[Com]\nBits=8\nParite=0\nNumCom=3\n" + portsOn(shopPort)));

        QCOMPARE(installed.run({"--help"}), 0);
        const QString help = QString::fromUtf8(installed.output).simplified(); // lines wrapped
        QVERIFY2(QString(help).remove(' ').contains("(default:" + installed.userSettings() + ")"),
                 qPrintable(help));

        QByteArray errors;
        QCOMPARE(installed.run({"--send", program}, &errors), 0);
        QVERIFY2(errors.isEmpty(), errors.constData());
        QCOMPARE(shopPort.readExactly(part.size(), 10000), part);
        QVERIFY(!QFileInfo::exists(installed.userSettings())); // the command line writes none
        QVERIFY(!QFileInfo::exists(installed.program() + ".INI"));

        // The user's own file, as the window leaves it, wins.
        QVERIFY(writeFile(installed.userSettings(),
                          "[Com]\nBits=8\nParite=0\nNumCom=3\n" + portsOn(userPort)));
        QCOMPARE(installed.run({"--send", program}, &errors), 0);
        QCOMPARE(userPort.readExactly(part.size(), 10000), part);
        QCOMPARE(shopPort.read(200), QByteArray());
    }
};

TARVELON_TEST_MAIN(SettingsLocationTest)
#include "test_settings_location.moc"
