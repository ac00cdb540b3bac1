#include "cli/CommandLine.h"

#include "cli/Accept.h"
#include "cli/Check.h"
#include "cli/Floor.h"
#include "cli/History.h"
#include "cli/Progress.h"
#include "cli/Record.h"
#include "cli/Restart.h"
#include "cli/Review.h"
#include "cli/Secret.h"
#include "cli/Serve.h"
#include "cli/Signals.h"
#include "platform/File.h"
#include "platform/IniFile.h"
#include "platform/PortDiscovery.h"
#include "program/Check.h"
#include "program/Profile.h"
#include "service/Storage.h"
#include "transfer/Ligne.h"
#include "transfer/LinkSettings.h"
#include "transfer/SettingsLocation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A reception with data flowing is read at each tick, and 4096 bytes waiting
// at one is an error: at 115200 baud the line brings 1152 bytes in 100 ms.
constexpr int kReceivePoll = 100;
// A send is moved and loaded by its pump; its tick only shows the progress
// and notices the end or a lost line, which a script needs no sooner.
constexpr int kSendPoll = 500;

struct Options {
    QString sendFile;
    QString receiveFile;
    QString port;
    QString settingsFile;
    std::optional<int32_t> speed;
    std::optional<TConfigLigne::Format> format;
    std::optional<platform::FlowControl> flow;
    std::optional<int> stopBits;
    bool waitXon = false;
    double idleSeconds = 5;
    double endSilence = 2;
    std::optional<QString> control; // a profile's name, "" for none
    bool force = false;
    // --from, --from-line, --from-tool: the send starts with the restart's preamble, then the
    // file from its restart block.
    std::optional<TReprise> reprise;
};

void say(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\n", qPrintable(text));
}

// True when path names something that is there but not a regular file: a
// folder, a pipe, a device. Such a thing has no size to announce and may
// block a reader for ever.
bool notRegular(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

// True when device is a pseudo-terminal's slave side (majors 136 to 143): a
// line with no wire, which the kernel may keep at 8 bits without parity
// whatever it is asked, and where that changes nothing.
bool pseudoTerminal(const QString& device) {
    struct stat st {};
    return ::stat(platform::PathBytes(device).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
           major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// Why file cannot be a settings file, or empty. A missing file is fine: it is
// written at the window's close.
QString settingsFileError(const QString& file) {
    if (file.isEmpty())
        return QString("--settings needs a file name");
    const QFileInfo info(file);
    if (info.isDir())
        return QString("--settings %1 is a folder, not a file").arg(file);
    // Checked before it is opened: a pipe with no writer would hold the
    // program there for ever.
    if (notRegular(file))
        return QString("--settings %1 is not a regular file").arg(file);
    if (!info.dir().exists())
        return QString("--settings %1: there is no folder %2").arg(file, info.absolutePath());
    return QString();
}

// Why a reception cannot be saved as file, or "". Checked before the line is
// armed: a typo found once the program has come costs the operator a punch.
QString destinationError(const QString& file) {
    const QFileInfo info(QFileInfo(file).absoluteFilePath());
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return QString("cannot save in %1: there is no folder %2")
            .arg(info.filePath(), folder.filePath());
    if (!folder.isDir())
        return QString("cannot save in %1: %2 is not a folder")
            .arg(info.filePath(), folder.filePath());
    if (info.isDir())
        return QString("%1 is a folder: name the file to save the program in").arg(info.filePath());
    if (notRegular(info.filePath()))
        return QString("%1 is not a regular file: a program is saved in a file of its own")
            .arg(info.filePath());
    // The program is written beside its name, then takes it.
    if (!folder.isWritable())
        return QString("cannot save in %1: the folder %2 is not writable")
            .arg(info.filePath(), folder.filePath());
    return QString();
}

// Reads the options; a message for the user when they make no sense.
std::optional<QString> parse(QCommandLineParser& parser, Options& options) {
    parser.setApplicationDescription(
        "Sends a part program to a machine tool's controller, or receives one, over a serial "
        "line. With no option, the window starts.");
    // Qt's own help option also offers --help-all, for the options of Qt's
    // windows, which a transfer without a window has none of: only --help is
    // offered, and --help-all, typed from habit, shows the same.
    parser.addOption({{"h", "help"}, "Displays help on commandline options."});
    QCommandLineOption helpAll("help-all", "Displays help on commandline options.");
    helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(helpAll);
    parser.addVersionOption();
    parser.addOptions({
        {"send", "Sends FILE, a regular file, to the controller.", "FILE"},
        {"receive", "Receives a program from the controller into FILE.", "FILE"},
        {"port",
         "COM1 to COM5, a device path, rfc2217://HOST:PORT or tcp://HOST:PORT (default: the "
         "settings file's port).",
         "P"},
        {"speed", "Line speed in baud: 600 to 115200 (default: the settings file's).", "N"},
        {"format", "iso (7 bits, even parity) or bin (8 bits, no parity).", "iso|bin"},
        {"flow",
         "Flow control of a send: rtscts (the controller's CTS), xonxoff (its DC3 and DC1) or "
         "none (default: the settings file's, else rtscts).",
         "MODE"},
        {"stop-bits", "1 or 2 stop bits (default: the settings file's, else 1).", "1|2"},
        {"wait-xon", "A send waits for the controller's DC1 before its first byte."},
        {"idle", "A binary reception ends after this long without data (default 5).", "SECONDS"},
        {"end-silence",
         "An ISO reception punched with no end code ends this long after its closing % line "
         "(default 2; 0: only an end code ends it).",
         "SECONDS"},
        {"control",
         "The control's profile a send is checked against first, or none (default: the "
         "settings file's Commande=, else none).",
         "NAME"},
        {"force", "Sends a program even when the check finds errors in it."},
        {"serve", "Serves the machine tool of --settings FILE unattended (see --serve --help)."},
        {"floor", "Serves the floor page of the machines the journal knows, read-only, on "
                  "http://127.0.0.1:8750 (see --floor --help)."},
        {"check", "Checks programs against a control's profile, sends nothing (see --check "
                  "--help)."},
        {"settings",
         QString("The settings file, for the window or a transfer (default: %1).")
             .arg(SettingsFileName()),
         "FILE"},
    });
    parser.addOptions(JournalOptions());
    parser.addOptions(RestartOptions());
    parser.addOptions(ReviewOptions());
    parser.addOptions(AcceptOptions());
    if (!parser.parse(QCoreApplication::arguments()))
        return parser.errorText();
    if (parser.isSet("help") || parser.isSet("help-all") || parser.isSet("version"))
        return std::nullopt;
    if (!parser.positionalArguments().isEmpty())
        return QString("unexpected argument: %1").arg(parser.positionalArguments().first());
    if (parser.isSet("settings")) {
        const QString file = parser.value("settings");
        if (const QString error = settingsFileError(file); !error.isEmpty())
            return error;
        options.settingsFile = QFileInfo(file).absoluteFilePath();
    }
    if (WantsAccept(parser)) {
        if (const QString error = AcceptOptionsError(parser); !error.isEmpty())
            return error;
        return std::nullopt;
    }
    if (WantsReview(parser)) {
        if (const QString error = ReviewOptionsError(parser); !error.isEmpty())
            return error;
        return std::nullopt;
    }
    if (const QString error = JournalOptionsError(parser); !error.isEmpty())
        return error;
    if (WantsJournal(parser))
        return std::nullopt;
    if (parser.isSet("send") == parser.isSet("receive"))
        return QString("give one of --send FILE or --receive FILE");
    if (const QString error = RestartOptionsError(parser); !error.isEmpty())
        return error;
    options.sendFile = parser.value("send");
    options.receiveFile = parser.value("receive");
    if (parser.isSet("receive") && options.receiveFile.isEmpty())
        return QString("--receive needs a file name");
    options.port = parser.value("port");
    // An empty port is a script's empty variable, not a wish for the
    // settings file's port: the program would go to another machine.
    if (parser.isSet("port") && options.port.isEmpty())
        return QString("--port needs a port: COM1 to COM5, a device path, rfc2217://HOST:PORT or "
                       "tcp://HOST:PORT");
    if (parser.isSet("speed")) {
        bool ok = false;
        const int speed = parser.value("speed").toInt(&ok);
        if (!ok || std::find(kVitesses.begin(), kVitesses.end(), speed) == kVitesses.end())
            return QString("--speed must be one of 600 1200 2400 4800 9600 19200 38400 57600 "
                           "76800 115200, not %1")
                .arg(parser.value("speed"));
        options.speed = speed;
    }
    if (parser.isSet("format")) {
        const QString format = parser.value("format");
        if (format != "iso" && format != "bin")
            return QString("--format must be iso or bin, not %1").arg(format);
        options.format =
            format == "iso" ? TConfigLigne::Format::Iso : TConfigLigne::Format::Binaire;
    }
    if (parser.isSet("flow")) {
        platform::FlowControl flow;
        if (!FluxDeNom(parser.value("flow"), flow))
            return QString("--flow must be rtscts, xonxoff or none, not %1")
                .arg(parser.value("flow"));
        options.flow = flow;
    }
    if (parser.isSet("stop-bits")) {
        const QString stop = parser.value("stop-bits");
        if (stop != "1" && stop != "2")
            return QString("--stop-bits must be 1 or 2, not %1").arg(stop);
        options.stopBits = stop.toInt();
    }
    options.waitXon = parser.isSet("wait-xon");
    if (parser.isSet("end-silence")) {
        bool ok = false;
        options.endSilence = parser.value("end-silence").toDouble(&ok);
        if (!ok || !std::isfinite(options.endSilence) || options.endSilence < 0)
            return QString("--end-silence must be a finite number of seconds from 0, not %1")
                .arg(parser.value("end-silence"));
    }
    if (parser.isSet("control")) {
        QString error;
        const std::optional<QString> control = ControlOption(parser.value("control"), &error);
        if (!control)
            return error;
        options.control = *control;
    }
    options.force = parser.isSet("force");
    if (parser.isSet("idle")) {
        bool ok = false;
        options.idleSeconds = parser.value("idle").toDouble(&ok);
        if (!ok || !std::isfinite(options.idleSeconds) || options.idleSeconds <= 0)
            return QString("--idle must be a finite number of seconds above 0, not %1")
                .arg(parser.value("idle"));
    }
    return std::nullopt;
}

// A program checked against the line's control before anything opens: the findings on standard
// error, and false when one is an error and the send is not forced; verification says what the
// check found, for the record. A file that cannot be read is left to the send, which says why.
bool checkBeforeSend(const Options& options, const QString& commande, QString& verification) {
    const TProfil* profil = ProfilNomme(commande);
    QFile source(options.sendFile);
    if (!profil || !source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true;
    const TBilan bilan = Verifier(source, *profil, [&](const TConstat& constat) {
        std::fprintf(stderr, "%s\n", qPrintable(ConstatTexte(options.sendFile, constat)));
        return true;
    });
    verification = Verdict(bilan);
    if (bilan.erreurs == 0)
        return true;
    if (options.force) {
        say(QString("%1 has %2 error(s) for %3: sent anyway (--force)")
                .arg(options.sendFile)
                .arg(bilan.erreurs)
                .arg(profil->titre));
        return true;
    }
    say(QString("%1 has %2 error(s) for %3: nothing was sent (--force sends it anyway)")
            .arg(options.sendFile)
            .arg(bilan.erreurs)
            .arg(profil->titre));
    return false;
}

// Opens the port the options or the settings file name, and returns its
// device; the device is named in the message when it does not open.
std::optional<QString> openPort(TLigne& ligne, const QString& port) {
    const TLink& link = ligne.link();
    QString device = port;
    if (port.isEmpty())
        device = link.PortChoisi();
    else if (port.size() == 4 && port.startsWith("COM", Qt::CaseInsensitive) && port[3] >= '1' &&
             port[3] <= '5')
        device = link.PortDevice(port[3].digitValue());
    if (!ligne.Ouvrir(device)) {
        say(link.comError());
        return std::nullopt;
    }
    // A real device that keeps another format garbles the program: said.
    if (!link.erreurFormat().isEmpty() && !pseudoTerminal(device))
        say(link.erreurFormat());
    return device;
}

// One transfer on the line runner. Its outcome gives the exit status.
class Transfer : public QObject {
public:
    Transfer(TLigne& ligne, const Options& options, const QString& device)
        : ligne_(ligne), link_(ligne.link()), options_(options), device_(device) {
        connect(&ligne_, &TLigne::fini, this, [this](const TIssue& issue) {
            issue_ = issue;
            ended_ = true;
        });
        // After the line's own tick: what it has just done is shown.
        connect(&ligne_.poll(), &QTimer::timeout, this, &Transfer::tick);
    }

    int send() {
        const QString path = QFileInfo(options_.sendFile).absoluteFilePath();
        link_.oublieFinEnvoi();
        const TDebutEnvoi debut =
            options_.reprise ? ligne_.Envoyer(TSource::Reprise(path, options_.reprise->preambule,
                                                               options_.reprise->debut))
                             : ligne_.Envoyer(path);
        if (debut.Resultat == TDebutEnvoi::Issue::Erreur) {
            say(QString(debut.Message).replace(QChar('\n'), ": "));
            return kFailed;
        }
        if (debut.Resultat == TDebutEnvoi::Issue::Vide) {
            say(QString("%1 is empty: nothing was sent").arg(path));
            return kDone;
        }
        run();
        if (issue_.fait())
            return kDone;
        // Nothing receives during a send: what the control punched into it is said and dropped.
        if (const int64_t punched = link_.OubliePoincon()) {
            say(QString("%1; the %2 bytes punched are dropped: no reception was armed")
                    .arg(oneLine(issue_.raison))
                    .arg(punched));
            return kFailed;
        }
        say(issue_.resultat == TIssue::Resultat::Annule
                ? QString("send of %1 stopped after %2 of %3 bytes")
                      .arg(path)
                      .arg(issue_.faits)
                      .arg(issue_.annonces)
                : oneLine(issue_.raison));
        return kFailed;
    }

    int receive() {
        link_.setCheminTemp(QDir::current().absoluteFilePath("Tarvel.tmp"));
        if (!ligne_.Recevoir()) {
            say(whyNoTemporaryFile());
            return kFailed;
        }
        // The file the reception is really in: the cache folder's when the
        // current folder could not take Tarvel.tmp.
        const QString temporary = link_.fichierTemp();
        say(temporary == link_.cheminTemp()
                ? QString("waiting for the program on %1").arg(device_)
                : QString("waiting for the program on %1, into %2").arg(device_, temporary));
        run();
        if (!issue_.fait() || issue_.faits == 0) {
            link_.Conserver();
            say(receptionFailure());
            return kFailed;
        }
        // A stop asked for while the program is being saved waits for the
        // save: a program received whole is not thrown away at its last step.
        disconnect(&stopSignal_, &StopSignal::raised, this, nullptr);
        connect(&stopSignal_, &StopSignal::raised, this, [this] { stopDuringSave_ = true; });
        // A file already there is kept as its next numbered backup, as the
        // service keeps them, and none is ever removed: the command line
        // never loses a program it was not asked to.
        const QFileInfo destination(options_.receiveFile);
        QString written, writeError;
        const TRangement stored = Ranger(destination.absolutePath(), destination.fileName(),
                                         std::numeric_limits<int>::max(), [&](const QString& path) {
                                             written = path;
                                             writeError = oneLine(link_.Enregistrer(path, true));
                                             return writeError;
                                         });
        QCoreApplication::processEvents();
        if (!writeError.isEmpty()) {
            // Written beside its name first; the user knows it by its name.
            say(writeError.replace(written, stored.Fichier));
            return kFailed;
        }
        if (!stored.Erreur.isEmpty()) {
            say(QString("cannot save %1: %2; the program received stays in %3")
                    .arg(stored.Fichier, stored.Erreur, issue_.fichier));
            return kFailed;
        }
        const QString saved = stored.Fichier;
        if (!stored.Sauvegarde.isEmpty())
            say(QString("the %1 that was there is kept as %2").arg(saved, stored.Sauvegarde));
        if (stopDuringSave_)
            say(QString("a stop came during the save, which went to its end: the %1 bytes "
                        "received are saved in %2")
                    .arg(issue_.faits)
                    .arg(saved));
        return kDone;
    }

private:
    static QString oneLine(const QString& text) { return text.trimmed().replace('\n', ' '); }

    // The first failure of a reception, with one count of what came: the
    // link's own reason already counts the bytes of a lost line and of a
    // file that could not take them.
    QString receptionFailure() const {
        const QString kept = issue_.faits > 0 ? QString(", kept in %1").arg(issue_.fichier) : "";
        switch (issue_.resultat) {
        case TIssue::Resultat::Fait:
            return QString("File empty ! (0 bytes received)");
        case TIssue::Resultat::Annule:
            return QString("reception stopped: %1 bytes received%2").arg(issue_.faits).arg(kept);
        case TIssue::Resultat::LignePerdue:
            return issue_.faits > 0
                       ? QString("%1 (kept in %2)").arg(oneLine(issue_.raison), issue_.fichier)
                       : oneLine(issue_.raison);
        case TIssue::Resultat::FichierEchoue:
            return oneLine(issue_.raison);
        case TIssue::Resultat::Debordement:
        case TIssue::Resultat::Refuse:
        case TIssue::Resultat::Introuvable:
            break;
        }
        return QString("%1 (%2 bytes received%3)")
            .arg(oneLine(issue_.raison))
            .arg(issue_.faits)
            .arg(kept);
    }

    // Each place a reception may go, with why it could not: the current
    // folder's Tarvel.tmp, then the cache folder.
    QString whyNoTemporaryFile() const {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QString cacheReason;
        if (!QDir().mkpath(cache))
            cacheReason = QString("the folder cannot be made");
        else if (!QFileInfo(cache).isWritable())
            cacheReason = QString("the folder is not writable");
        else
            cacheReason = link_.erreurTemp();
        return QString("cannot create the temporary file %1: %2; nor one in %3: %4")
            .arg(link_.cheminTemp(), reasonInStartFolder(), cache, cacheReason);
    }

    QString reasonInStartFolder() const {
        const QFileInfo temporary(link_.cheminTemp());
        if (!QFileInfo(temporary.absolutePath()).isWritable())
            return QString("the folder is not writable");
        if (temporary.exists() || temporary.isSymLink())
            return QString("it is taken (another reception's, a link, or not ours)");
        return QString("it cannot be made");
    }

    void run() {
        progress_.start();
        QObject::connect(&stopSignal_, &StopSignal::raised, this, [this] { ligne_.Annuler(); });
        QEventLoop loop;
        connect(&ligne_, &TLigne::fini, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        if (!ended_)
            loop.exec();
        progress_.finish();
    }

    void tick() {
        const TAvancement avancement = link_.avancement();
        if (link_.etat() == TLink::Etat::Repos)
            return;
        Progress::Halt halt = Progress::Halt::None;
        if (link_.enPause())
            halt = link_.attenteDebut() ? Progress::Halt::WaitingDc1 : Progress::Halt::Xoff;
        progress_.show(avancement.faits, avancement.annonces, halt);
    }

    TLigne& ligne_;
    TLink& link_;
    const Options& options_;
    const QString device_;
    StopSignal stopSignal_;
    Progress progress_;
    TIssue issue_;
    bool ended_ = false;
    bool stopDuringSave_ = false;
};

} // namespace

bool WantsCommandLine(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '\0')
        return false;
    const QByteArrayView first(argv[1]);
    const bool settingsAlone =
        (argc == 3 && first == "--settings") || (argc == 2 && first.startsWith("--settings="));
    return !settingsAlone || !settingsFileError(SettingsOption(argc, argv)).isEmpty();
}

QString SettingsOption(int argc, char** argv) {
    const QByteArrayView option = "--settings";
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        QString file;
        if (argument == option && i + 1 < argc)
            file = QFile::decodeName(argv[i + 1]);
        else if (argument.startsWith(option) && argument.sliced(option.size()).startsWith('='))
            file = QFile::decodeName(argv[i] + option.size() + 1);
        else
            continue;
        return file.isEmpty() ? file : QFileInfo(file).absoluteFilePath();
    }
    return QString();
}

bool HasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

int SayNoDisplay() {
    // Over SSH the window is a likely first try; Qt would only abort there.
    say("there is no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "without one, --send, --receive, --history, --status, --serve and --floor work "
        "(tarvelon --help)");
    return kUsage;
}

int RunCommandLine(int argc, char** argv) {
    if (WantsServe(argc, argv))
        return RunServe(argc, argv);
    if (WantsFloor(argc, argv))
        return RunFloor(argc, argv);
    if (WantsCheck(argc, argv))
        return RunCheck(argc, argv);
    QCoreApplication application(argc, argv);
    // The window's name, so both share one cache folder (~/.cache/Tarvelon);
    // the settings file's place does not depend on it.
    QCoreApplication::setApplicationName("Tarvelon");
    QCoreApplication::setApplicationVersion(TARVELON_VERSION);

    QCommandLineParser parser;
    Options options;
    if (const auto error = parse(parser, options)) {
        say(*error);
        std::fprintf(stderr, "Try 'tarvelon --help'.\n");
        return kUsage;
    }
    HideJournalPassword(argc, argv);
    if (parser.isSet("help") || parser.isSet("help-all")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kDone;
    }
    if (parser.isSet("version")) {
        std::printf("tarvelon %s\n", TARVELON_VERSION);
        return kDone;
    }

    IgnoreWriteSignals();
    if (!options.settingsFile.isEmpty())
        UseSettings({options.settingsFile, {}});
    if (WantsAccept(parser))
        return RunAccept(parser);
    if (WantsReview(parser))
        return RunReview(parser);
    if (WantsJournal(parser))
        return RunJournal(parser);
    if (parser.isSet("dry-run"))
        return RunRestartDryRun(parser, QFileInfo(options.sendFile).absoluteFilePath());
    TLigne ligne;
    TLink& link = ligne.link();
    // Slept on until the controller punches; a send is moved by its pump,
    // and its tick only shows the progress and notices the end or a lost
    // line, which a script needs no sooner.
    ligne.setVeille(TLigne::Veille::SurLaLigne);
    ligne.setIntervalles(kReceivePoll, kSendPoll);
    ligne.setSilence(options.idleSeconds);
    ligne.setFinSansCode(options.endSilence);
    const platform::TIniFile settings = ReadSettingsFile();
    ReadLinkSettings(settings, link);
    ligne.setMachine(parser.isSet("machine") ? parser.value("machine").trimmed()
                                             : MachineName(settings));
    // Nobody can be asked for the language here: the environment's says it.
    if (link.langue() == 0)
        link.setLangue(QLocale::system().language() == QLocale::French ? 1 : 2);
    TConfigLigne config = link.config();
    if (options.speed)
        config.Vitesse = *options.speed;
    if (!options.sendFile.isEmpty()) {
        // The file's extension chooses the format, as in the window.
        const QString ext = platform::ExtractFileExt(options.sendFile);
        if (ext == ".iso" || ext == ".%%")
            config.format = TConfigLigne::Format::Iso;
        else if (ext == ".bin")
            config.format = TConfigLigne::Format::Binaire;
    }
    if (options.format)
        config.format = *options.format;
    if (options.flow)
        config.Flux = *options.flow;
    if (options.stopBits)
        config.BitsStop = *options.stopBits;
    if (options.waitXon)
        config.AttenteXon = true;
    link.setConfig(config);
    const QString commande = options.control ? *options.control : CommandeNumerique(settings);
    // Checked before the port is opened, so that a file that cannot be sent
    // is said as itself. A pipe or a device would read as empty and "send"
    // nothing with success; a send announces a size, which only a regular
    // file has.
    if (!options.sendFile.isEmpty()) {
        const QString path = QFileInfo(options.sendFile).absoluteFilePath();
        if (notRegular(path)) {
            say(QString("%1 is not a regular file: nothing was sent").arg(path));
            return kFailed;
        }
        platform::TFileHandle file;
        if (!file.openRead(path)) {
            say(QString("cannot open the file %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(file.lastError()))));
            return kFailed;
        }
    }
    if (!options.receiveFile.isEmpty()) {
        if (const QString error = destinationError(options.receiveFile); !error.isEmpty()) {
            say(error);
            return kFailed;
        }
    }
    // A restart that cannot be built is said before the port is touched.
    if (WantsRestart(parser)) {
        const QString file = QFileInfo(options.sendFile).absoluteFilePath();
        // The state a restart rebuilds is a Fanuc-style control's.
        if (const TProfil* profil = ProfilNomme(commande); profil && !profil->reprise) {
            say(QString("no restart of %1: the control %2 takes no restart from here")
                    .arg(file, profil->nom));
            return kFailed;
        }
        options.reprise = RestartOf(parser, file);
        if (!options.reprise->refus.isEmpty()) {
            say(QString("no restart of %1: %2").arg(file, options.reprise->refus));
            return kFailed;
        }
    }
    QString verification;
    if (!options.sendFile.isEmpty() && !checkBeforeSend(options, commande, verification))
        return kFailed;
    const auto device = openPort(ligne, options.port);
    if (!device)
        return kFailed;

    TTransferRecord record(ligne, JournalWhere(parser));
    if (options.reprise)
        record.setRestartFrom(RestartFrom(parser));
    Transfer transfer(ligne, options, *device);
    const int status = options.sendFile.isEmpty() ? transfer.receive() : transfer.send();
    record.finish(options.receiveFile, verification);
    return status;
}
