#include "cli/Serve.h"

#include "cli/History.h"
#include "cli/Signals.h"
#include "floor/Mtconnect.h"
#include "journal/Journal.h"
#include "journal/LiveRow.h"
#include "journal/Printable.h"
#include "service/Service.h"
#include "service/ServiceSignals.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <memory>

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

// Names in an event come from the settings, the folders and the line: a
// control among them is shown, not acted on by the terminal reading the log.
void say(const QString& line) {
    std::fprintf(stderr, "%s\n", qPrintable(Printable(line)));
    std::fflush(stderr);
}

// Each transfer's record and each change of state go to the journal; a
// journal that cannot be written is said once, and again when it is back.
void ConnectJournal(TService& service, TJournal& journal) {
    QObject::connect(&service, &TService::transfertFini, &journal,
                     [&journal](const TIssue& issue) { journal.record(RecordOf(issue)); });
    QObject::connect(&service, &TService::etatDirect, &journal,
                     [&journal](const TEtatDirect& etat) { journal.setState(EtatMachine(etat)); });
    QObject::connect(&journal, &TJournal::unavailable, &service, [&service](const QString& why) {
        say(QString("%1: journal unavailable, records wait in the spool: %2")
                .arg(service.reglages().Machine, why));
    });
    QObject::connect(&journal, &TJournal::available, &service, [&service] {
        say(QString("%1: journal written again").arg(service.reglages().Machine));
    });
}

// The MTConnect adapter of [Service] MTConnect=, read at the start only as
// the journal is. It is a window on the service, not a part of it: one that
// cannot listen is said, and the machine is served without it.
std::unique_ptr<TAdaptateurMTConnect> StartMTConnect(TService& service) {
    const QString where = service.reglages().MTConnect;
    if (where.isEmpty())
        return nullptr;
    auto adapter = std::make_unique<TAdaptateurMTConnect>();
    if (const QString error = adapter->Ecouter(where); !error.isEmpty()) {
        say(QString("%1: no MTConnect adapter: %2").arg(service.reglages().Machine, error));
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
         "name in messages, default: FILE's base name), Received= (default: Programs), "
         "Request= (the program number of a request, default O9999), RequestDelay= (seconds "
         "before the answer, default 5), Versions= (backups kept of a replaced program, "
         "default 10), MTConnect= (PORT on 127.0.0.1, or ADDRESS:PORT, where an MTConnect "
         "agent reads the line's state; default: none).",
         "FILE"},
        {"idle", "A binary reception ends after this long without data (default 5).", "SECONDS"},
        {"journal-url",
         "The journal of transfers: an SQLite file or postgresql://USER@HOST[:PORT]/DB "
         "(default: Journal= of [Service] or [Journal], else journal.sqlite in the state "
         "folder).",
         "URL"},
    });
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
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

    if (parser.isSet("journal-url")) {
        if (const QString error = TJournal::WhereError(parser.value("journal-url"));
            !error.isEmpty())
            return usage(QString("--journal-url: %1").arg(error));
        AdviseAgainstPassword(parser.value("journal-url"));
    }

    IgnoreWriteSignals();
    TService service(settings, idle);
    // One line per event, as it happens: journald records standard error as it comes.
    QObject::connect(&service, &TService::evenement, &say);
    TSignauxService signaux;
    QObject::connect(&signaux, &TSignauxService::arret, &service, &TService::Arreter);
    QObject::connect(&signaux, &TSignauxService::relecture, &service, &TService::Relire);
    QObject::connect(&service, &TService::arrete, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (const QString error = service.Demarrer(); !error.isEmpty()) {
        std::fprintf(stderr, "tarvelon: %s\n", qPrintable(error));
        return kUsage;
    }
    // Where the journal is kept is read at the start only: a SIGHUP changes
    // the line and the folders, not the database the records go to.
    const QString where =
        parser.isSet("journal-url") ? parser.value("journal-url") : service.reglages().Journal;
    TJournal journal(where, true);
    ConnectJournal(service, journal);
    journal.setState(EtatMachine(service.etat()));
    const std::unique_ptr<TAdaptateurMTConnect> mtconnect = StartMTConnect(service);
    application.exec();
    // The line's last state (idle, or sending when a stop cut a send) would
    // stay in the journal as if the machine were still served.
    TMachineState stopped;
    stopped.machine = service.reglages().Machine;
    stopped.state = "stopped";
    stopped.since = QDateTime::currentDateTimeUtc();
    journal.setState(stopped);
    journal.flush(kJournalAtExitMs);
    say(QString("%1: stopped").arg(service.reglages().Machine));
    return kDone;
}
