#include "cli/Serve.h"

#include "cli/Check.h"
#include "cli/History.h"
#include "cli/Secret.h"
#include "cli/Signals.h"
#include "floor/Mtconnect.h"
#include "journal/Journal.h"
#include "journal/LiveRow.h"
#include "journal/Printable.h"
#include "service/LogLine.h"
#include "service/Service.h"
#include "service/ServiceSignals.h"
#include "transfer/Envois.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kDone = 0;
constexpr int kUsage = 2;

// What the journal may take of the 2 s a stop has: the records still queued
// are otherwise spooled, and written at the next start.
constexpr int kJournalAtExitMs = 1000;

int usage(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\nTry 'tarvelon --help'.\n", qPrintable(text));
    return kUsage;
}

// The service's log is standard error, one event a line, each line written
// at once and whole (Qt's own messages may come from the journal's thread).
bool gJournald = false;
// The name Qt's messages go under. Never destroyed: Qt still speaks while
// the program's statics are taken down (its plugins unloaded at exit).
QBasicMutex gMachineLock;
QString& Machine() {
    static QString* const machine = new QString("tarvelon");
    return *machine;
}

// Names in an event come from the settings, the folders and the line: a
// control among them is shown, not acted on by the terminal reading the log.
// A text of several lines is folded onto one first.
void say(const QString& line, TGravite gravite = TGravite::Evenement) {
    const QByteArray bytes = LigneDuJournal(
        Printable(QString::fromUtf8(LigneDuJournal(line, gravite, false).chopped(1))), gravite,
        gJournald);
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t written =
            ::write(STDERR_FILENO, bytes.constData() + at, size_t(bytes.size() - at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
    }
}

void setMachine(const QString& machine) {
    const QMutexLocker lock(&gMachineLock);
    Machine() = machine;
}

// Qt's messages (a database driver's, a plugin's) are the service's events
// like any other: on one line, under the machine's name.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    TGravite gravite = TGravite::Evenement;
    switch (type) {
    case QtDebugMsg:
        gravite = TGravite::Detail;
        break;
    case QtInfoMsg:
        break;
    case QtWarningMsg:
        gravite = TGravite::Avertissement;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        gravite = TGravite::Erreur;
        break;
    }
    QString machine;
    {
        const QMutexLocker lock(&gMachineLock);
        machine = Machine();
    }
    say(machine + ": " + text, gravite);
}

// Each transfer's record and each change of state go to the journal; a
// journal that cannot be written is said once, and again when it is back.
void ConnectJournal(TService& service, TJournal& journal) {
    QObject::connect(&service, &TService::transfertFini, &journal,
                     [&journal](const TIssue& issue) { journal.record(RecordOf(issue)); });
    QObject::connect(&service, &TService::etatDirect, &journal,
                     [&journal](const TEtatDirect& etat) { journal.setState(EtatService(etat)); });
    QObject::connect(&journal, &TJournal::unavailable, &service, [&service](const QString& why) {
        say(QString("%1: journal unavailable, records wait in the spool: %2")
                .arg(service.reglages().Machine, why),
            TGravite::Erreur);
    });
    QObject::connect(&journal, &TJournal::available, &service, [&service] {
        say(QString("%1: journal written again").arg(service.reglages().Machine));
    });
}

// The journal the records go to: the command line's, else the settings
// file's. A SIGHUP that names another switches to it: what was recorded
// before goes to the one before (written, or kept in its spool until it is
// opened again), nothing after.
class JournalDuService {
public:
    JournalDuService(TService& service, const QString& commandLine)
        : service_(service), commandLine_(commandLine) {
        open(where());
        say(QString("%1: records go to the journal %2")
                .arg(service_.reglages().Machine, journal_->shownWhere()));
    }
    ~JournalDuService() { journal_->flush(kJournalAtExitMs); }

    void arrete(const QString& machine) {
        TMachineState stopped;
        stopped.machine = machine;
        stopped.state = kEtatArrete;
        stopped.since = QDateTime::currentDateTimeUtc();
        stopped.heartbeat = true;
        journal_->setState(stopped);
    }

    void reread() {
        const QString wanted = where();
        if (!commandLine_.isNull() || wanted == where_) {
            say(QString("%1: records still go to the journal %2%3")
                    .arg(service_.reglages().Machine, journal_->shownWhere(),
                         commandLine_.isNull() ? "" : " (--journal-url)"));
            return;
        }
        if (const QString error = TJournal::WhereError(wanted); !error.isEmpty()) {
            say(QString("%1: [Service] Journal=%2: %3; records still go to the journal %4")
                    .arg(service_.reglages().Machine, wanted, error, journal_->shownWhere()),
                TGravite::Avertissement);
            return;
        }
        const QString before = journal_->shownWhere();
        std::unique_ptr<TJournal> previous = std::move(journal_);
        QObject::disconnect(&service_, nullptr, previous.get(), nullptr);
        open(wanted);
        previous->flush(kJournalAtExitMs);
        previous.reset();
        say(QString("%1: records now go to the journal %2 (they went to %3)")
                .arg(service_.reglages().Machine, journal_->shownWhere(), before));
    }

private:
    QString where() const {
        return commandLine_.isNull() ? service_.reglages().Journal : commandLine_;
    }
    void open(const QString& where) {
        where_ = where;
        journal_ = std::make_unique<TJournal>(where, true);
        ConnectJournal(service_, *journal_);
        journal_->setState(EtatService(service_.etat()));
    }

    TService& service_;
    const QString commandLine_; // null when --journal-url is not given
    QString where_;
    std::unique_ptr<TJournal> journal_;
};

// The MTConnect adapter of [Service] MTConnect=, read at the start only. It
// is a window on the service, not a part of it: one that cannot listen is
// said, and the machine is served without it.
std::unique_ptr<TAdaptateurMTConnect> StartMTConnect(TService& service) {
    const QString where = service.reglages().MTConnect;
    if (where.isEmpty())
        return nullptr;
    auto adapter = std::make_unique<TAdaptateurMTConnect>();
    if (const QString error = adapter->Ecouter(where); !error.isEmpty()) {
        say(QString("%1: no MTConnect adapter: %2").arg(service.reglages().Machine, error),
            TGravite::Avertissement);
        return nullptr;
    }
    say(QString("%1: MTConnect adapter listening on %2")
            .arg(service.reglages().Machine, adapter->Adresse()));
    QObject::connect(&service, &TService::etatDirect, adapter.get(),
                     &TAdaptateurMTConnect::Publier);
    adapter->Publier(service.etat());
    return adapter;
}

} // namespace

bool WantsServe(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (QByteArrayView(argv[i]) == "--serve")
            return true;
    return false;
}

int RunServe(int argc, char** argv) {
    // Before anything Qt may say, the application's making included.
    gJournald = VersJournald();
    qInstallMessageHandler(QtMessage);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("Tarvelon");
    QCoreApplication::setApplicationVersion(TARVELON_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Serves one machine tool unattended, from its settings file: always armed for a "
        "reception, received programs stored under their own names, programs sent when the "
        "control asks for them.");
    parser.addHelpOption();
    parser.addOptions({
        {"serve",
         "Serves the machine tool of --settings FILE until SIGTERM or SIGINT (exit status 0); "
         "SIGHUP reads the settings file again between transfers. Exit status 2: the command "
         "line or the settings cannot run."},
        {"settings",
         "The machine's settings file: [Com] for the line, as for a transfer; [Service] with "
         "Programs= (required: the folder the control may ask programs from), Machine= (the "
         "name in messages, default: FILE's base name), Received= (default: Programs/received), "
         "Request= (the program number of a request, default O9999), RequestDelay= (seconds "
         "before the answer, default 5), Versions= (backups kept of a replaced program, "
         "default 10), EndSilence= (in ISO, the silence after a closing % line that ends a "
         "reception with no end code, default 2), XoffTimeout= (the longest pause of an answer "
         "by the control's DC3, default 120), MTConnect= (PORT on 127.0.0.1, or ADDRESS:PORT, "
         "where an MTConnect "
         "agent reads the line's state; default: none).",
         "FILE"},
        {"idle", "A binary reception ends after this long without data (default 5).", "SECONDS"},
        {"control",
         "The control's profile a program asked for is checked against before it is sent, or "
         "none, for this run (default: the settings file's Commande=, else none).",
         "NAME"},
        {"journal-url",
         "The journal of transfers: an SQLite file or postgresql://USER@HOST[:PORT]/DB "
         "(default: Journal= of [Service] or [Journal], else journal.sqlite in the state "
         "folder).",
         "URL"},
    });
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    HideJournalPassword(argc, argv);
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(QString("unexpected argument: %1").arg(parser.positionalArguments().first()));
    if (!parser.isSet("settings") || parser.value("settings").isEmpty())
        return usage("--serve needs --settings FILE, the settings file of the machine it serves");
    const QString settings = QFileInfo(parser.value("settings")).absoluteFilePath();
    if (!QFileInfo(settings).isFile())
        return usage(QString("--settings %1: there is no such file").arg(settings));
    double idle = 5;
    if (parser.isSet("idle")) {
        bool ok = false;
        idle = parser.value("idle").toDouble(&ok);
        if (!ok || !std::isfinite(idle) || idle <= 0)
            return usage(QString("--idle must be a finite number of seconds above 0, not %1")
                             .arg(parser.value("idle")));
    }

    std::optional<QString> commande;
    if (parser.isSet("control")) {
        QString error;
        commande = ControlOption(parser.value("control"), &error);
        if (!commande)
            return usage(error);
    }

    if (parser.isSet("journal-url")) {
        if (const QString error = TJournal::WhereError(parser.value("journal-url"));
            !error.isEmpty())
            return usage(QString("--journal-url: %1").arg(error));
        AdviseAgainstPassword(parser.value("journal-url"));
    }

    IgnoreWriteSignals();
    // Until the settings name the machine, the name they give by default.
    setMachine(QFileInfo(settings).completeBaseName());
    TService service(settings, idle);
    service.setDossierEnvois(TEnvois::DossierService());
    if (commande)
        service.imposeCommande(*commande);
    // One line per event, as it happens: journald records standard error as it comes.
    QObject::connect(&service, &TService::evenement, &say);
    TSignauxService signaux;
    QObject::connect(&signaux, &TSignauxService::arret, &service, &TService::Arreter);
    QObject::connect(&signaux, &TSignauxService::relecture, &service, &TService::Relire);
    QObject::connect(&service, &TService::arrete, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (const QString error = service.Demarrer(); !error.isEmpty()) {
        say("tarvelon: " + error, TGravite::Erreur);
        return kUsage;
    }
    setMachine(service.reglages().Machine);
    std::optional<JournalDuService> journal;
    journal.emplace(service, parser.isSet("journal-url") ? parser.value("journal-url") : QString());
    QObject::connect(&service, &TService::relu, &application, [&] {
        setMachine(service.reglages().Machine);
        journal->reread();
    });
    const std::unique_ptr<TAdaptateurMTConnect> mtconnect = StartMTConnect(service);
    application.exec();
    // The line's last state (idle, or sending when a stop cut a send) would
    // stay in the journal as if the machine were still served.
    journal->arrete(service.reglages().Machine);
    journal.reset();
    say(QString("%1: stopped").arg(service.reglages().Machine));
    return kDone;
}
