/*
 * Prints the unified diff between a program received from a machine and the version sent that its
 * journal record names. RunReview finds the record by transfer ID, then the two files it leads to,
 * and compares them as streams. Each step that finds nothing ends the run with one line on
 * standard error, before anything goes to standard output. ReviewOptionsError has to pass first,
 * because RunReview does not check the ID again.
 */
#include "cli/Review.h"

#include "cli/History.h"
#include "journal/Journal.h"
#include "platform/IniFile.h"
#include "program/Diff.h"
#include "review/Acceptation.h"
#include "service/ServiceSettings.h"
#include "service/Storage.h"
#include "transfer/Envois.h"
#include "transfer/SettingsLocation.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>
#include <unistd.h>

namespace {

// Exit statuses. Unlike diff(1), a comparison that finds differences still returns 0; 1 means that
// it could not be made or finished.
constexpr int kDone = 0;
constexpr int kFailed = 1;

void say(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\n", qPrintable(text));
}

// The copy of the version sent: the service's store, or this user's.
QString SentFile(const QString& sha256) {
    // The service's store is asked first and the first copy found is taken. The order does not
    // change the content compared, as the same SHA-256 stands for the same bytes.
    for (const QString& store : {TEnvois::DossierService(), TEnvois::DossierUtilisateur()})
        if (const QString copy = TEnvois(store).copie(sha256); !copy.isEmpty())
            return copy;
    return QString();
}

} // namespace

QString ReviewJournal(const QCommandLineParser& parser) {
    if (parser.isSet("journal-url"))
        return parser.value("journal-url");
    const platform::TIniFile ini = ReadSettingsFile();
    // A non-empty Programs= in [Service] is what marks the settings as a service's; without it the
    // choice is left to JournalWhere.
    if (ini.ReadString("Service", "Programs", QString()).isEmpty())
        return JournalWhere(parser);
    const TLectureService service = LireReglagesService(ini, ini.FileName());
    return service.Reglages.Journal.isEmpty() ? TJournal::DefaultPath(true)
                                              : service.Reglages.Journal;
}

QList<QCommandLineOption> ReviewOptions() {
    return {
        {"diff",
         "Prints how the program received in transfer ID (the ID --history shows) differs from "
         "the version last sent to its machine, as a unified diff (in colour on a terminal).",
         "ID"},
    };
}

bool WantsReview(const QCommandLineParser& parser) {
    return parser.isSet("diff");
}

QString ReviewOptionsError(const QCommandLineParser& parser) {
    bool ok = false;
    // toLongLong gives 0 for text that is not a number, so "abc", "0" and "-3" all fail the first
    // test. ok is read after the call has set it.
    if (parser.value("diff").toLongLong(&ok) <= 0 || !ok)
        return QString("--diff needs the ID of a transfer, as --history shows it, not %1")
            .arg(parser.value("diff"));
    for (const char* other : {"send", "receive", "history", "status", "serve", "floor"})
        if (parser.isSet(other))
            return QString("--diff and --%1 go one at a time").arg(other);
    return QString();
}

int RunReview(const QCommandLineParser& parser) {
    const qint64 id = parser.value("diff").toLongLong();
    const QString where = ReviewJournal(parser);
    if (const QString error = TJournal::WhereError(where); !error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error));
        return kFailed;
    }
    const auto journal = TJournal::ForReading(where);
    QString error;
    // Two outcomes are told apart below: a non-empty error means the journal could not be read,
    // while no record and no error means the ID is not in it.
    const std::optional<TRecord> record = journal->transfer(id, &error);
    if (!error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return kFailed;
    }
    if (!record) {
        say(QString("the journal %1 has no transfer %2").arg(journal->shownWhere()).arg(id));
        return kFailed;
    }
    if (record->direction != "receive") {
        say(QString("transfer %1 is a %2: --diff reads a program received")
                .arg(id)
                .arg(record->direction));
        return kFailed;
    }
    // comparedWith is the SHA-256 that SentFile looks up, so an empty one leaves nothing to search
    // for. "new" gets its own message, since there the program had no earlier send to be compared
    // with.
    if (record->compared == "new" || record->comparedWith.isEmpty()) {
        say(record->compared == "new"
                ? QString("%1 of transfer %2 was never sent to %3 from here: nothing to compare "
                          "it with")
                      .arg(record->program)
                      .arg(id)
                      .arg(record->machine)
                : QString("transfer %1 was not compared with a version sent").arg(id));
        return kFailed;
    }
    const QString sent = SentFile(record->comparedWith);
    if (sent.isEmpty()) {
        say(QString("the version of %1 sent (SHA-256 %2) is no longer kept")
                .arg(record->program, record->comparedWith));
        return kFailed;
    }
    const QString received = ReceivedFile(*record);
    if (received.isEmpty()) {
        say(QString("the program received in transfer %1 is no longer in %2 or its backups")
                .arg(id)
                .arg(record->file));
        return kFailed;
    }
    QFile a(sent), b(received);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) {
        // The second file is opened only if the first one was, so a being open means that b is the
        // one that failed.
        say(QString("%1: %2").arg(a.isOpen() ? received : sent,
                                  a.isOpen() ? b.errorString() : a.errorString()));
        return kFailed;
    }
    // A large output is written in large pieces.
    static char buffer[1 << 16];
    // Must come before the first output on stdout. The buffer is static because stdout goes on
    // using it after this function returns, until the flush at exit.
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    TDiffUnifie diff(stdout, ::isatty(STDOUT_FILENO) == 1);
    // The tab ends the file name in a unified diff header, which keeps the note in brackets from
    // being read as part of it.
    diff.entete(QFile::encodeName(sent) + "\t(sent to " + record->machine.toUtf8() + ")",
                QFile::encodeName(received) + "\t(received)");
    int64_t lines = 0;
    const bool read = ComparerFlux(a, b, diff.recepteur(), &lines);
    // Called even after a failed read, so the diff written so far is closed before the error is
    // reported.
    diff.fin(lines);
    if (!read) {
        say(QString("%1 or %2 could not be read to its end").arg(sent, received));
        return kFailed;
    }
    return kDone;
}
