/*
 * Turns the command line into a running HTTP server for the floor page. RunFloor() checks the
 * options first, so a wrong one ends the run before a socket is opened. It then builds a chain in
 * which the machines read the journal, the server answers from the machines, and a TCP listener
 * feeds the server. Control stays in the Qt event loop until a stop signal quits it. Messages go
 * to standard error; only the help text goes to standard output.
 */
#include "cli/Floor.h"

#include "cli/History.h"
#include "cli/Secret.h"
#include "cli/Signals.h"
#include "floor/Machines.h"
#include "floor/Server.h"
#include "journal/Journal.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <cstdio>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Only this machine, unless told otherwise: the page has no login of its own,
// a shop's network reaches it through a proxy that has one.
const QString kDefaultListen = QStringLiteral("127.0.0.1:8750");

// Returns the exit status, so that a caller can report and leave in one statement.
int usage(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\nTry 'tarvelon --floor --help'.\n", qPrintable(text));
    return kUsage;
}

void say(const QString& line) {
    std::fprintf(stderr, "tarvelon: %s\n", qPrintable(line));
    std::fflush(stderr);
}

// The address and port are meant for use only while error is empty.
struct Listen {
    QHostAddress address;
    int port = -1;
    QString error;
};

// ADDR:PORT, ADDR an IPv4 address, an IPv6 one in brackets ([::1]:8750),
// or localhost; PORT 0 for any free port.
Listen ListenOf(const QString& text) {
    Listen listen;
    // The last colon is the separator, since an IPv6 address has its own: "[::1]:8750" splits into
    // "[::1]" and "8750".
    const qsizetype colon = text.lastIndexOf(':');
    QString host = colon < 0 ? QString() : text.left(colon);
    const QString port = colon < 0 ? QString() : text.mid(colon + 1);
    bool number = false;
    listen.port = port.toInt(&number);
    // toInt() gives 0 for text that is no number, and 0 is a valid port here, so the flag has to
    // tell them apart.
    if (colon < 0 || !number || listen.port < 0 || listen.port > 65535) {
        listen.error = QString("--listen needs ADDRESS:PORT (127.0.0.1:8750, [::1]:8750), "
                               "PORT from 0 to 65535, not \"%1\"")
                           .arg(text);
        return listen;
    }
    // Without brackets "::1:8750" could be an address alone or an address and a port. Clearing the
    // host makes setAddress() refuse it below.
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(':'))
        host.clear();
    // No name is looked up: "localhost" means the IPv4 loopback, and other names are refused.
    if (host == "localhost")
        listen.address = QHostAddress::LocalHost;
    else if (!listen.address.setAddress(host))
        listen.error = QString("--listen: \"%1\" is not an IP address (an IPv6 one goes in "
                               "brackets: [::1]:8750)")
                           .arg(text.left(colon));
    return listen;
}

// Puts back the brackets ListenOf() took off, so the result also fits in a URL.
QString Shown(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + address.toString() + ']'
                             : address.toString();
    return QString("%1:%2").arg(host).arg(port);
}

} // namespace

bool WantsFloor(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (QByteArrayView(argv[i]) == "--floor")
            return true;
    return false;
}

int RunFloor(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("Tarvelon");
    QCoreApplication::setApplicationVersion(TARVELON_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Serves the floor page: every machine's state, its running transfer and its last one, "
        "and today's transfers, read from the journal and kept up to date; with their JSON at "
        "/api/machines and /api/history. Read-only.");
    parser.addHelpOption();
    parser.addOptions({
        {"floor", "Serves the floor page until SIGTERM or SIGINT."},
        {"listen",
         "The address and port to serve on (default 127.0.0.1:8750, this machine only; put a "
         "proxy with a login in front for a shop's network).",
         "ADDRESS:PORT"},
        {"journal-url",
         "The journal: an SQLite file or postgresql://USER@HOST[:PORT]/DB (default: as "
         "--history, Journal= in the settings file's [Journal], else "
         "~/.local/share/Tarvelon/journal.sqlite).",
         "URL"},
    });
    // parse() hands errors back, where process() would exit by itself with its own status.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    HideJournalPassword(argc, argv);
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(QString("unexpected argument: %1").arg(parser.positionalArguments().first()));
    const Listen listen =
        ListenOf(parser.isSet("listen") ? parser.value("listen") : kDefaultListen);
    if (!listen.error.isEmpty())
        return usage(listen.error);
    // An empty value would otherwise pass for no choice at all and quietly select the default
    // journal.
    if (parser.isSet("journal-url") && parser.value("journal-url").isEmpty())
        return usage("--journal-url needs an SQLite file or a postgresql:// URL");
    const QString where = JournalWhere(parser);
    if (const QString error = TJournal::WhereError(where); !error.isEmpty())
        return usage(QString("--journal-url: %1").arg(error));

    IgnoreWriteSignals();
    TFloorMachines machines(where);
    TFloorServer server(machines);
    // The server owns the listener as its Qt parent, so it is not deleted here.
    auto* tcp = new QTcpServer(&server);
    if (!tcp->listen(listen.address, quint16(listen.port))) {
        say(QString("cannot listen on %1: %2")
                .arg(Shown(listen.address, quint16(listen.port)), tcp->errorString()));
        return kFailed;
    }
    server.bind(tcp);
    machines.refresh();
    StopSignal stop;
    QObject::connect(&stop, &StopSignal::raised, &application, &QCoreApplication::quit);
    say(QString("floor of %1 on http://%2/")
            .arg(machines.journal().shownWhere(), Shown(listen.address, tcp->serverPort())));
    application.exec();
    say("floor stopped");
    return kDone;
}
