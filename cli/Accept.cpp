/*
 * Carries out --accept, --reject, --lock and --unlock on the command line. AcceptOptionsError
 * checks the combination and the values, then RunAccept finds the journal and hands over to
 * accept, reject or lock. Each of these makes one call that does the work and returns a
 * TAcceptation, whose genre selects the message and the result. Refusals common to the commands
 * are worded in refused, which is asked first; what remains is worded by the command itself, with
 * erreur as the last resort.
 */
#include "cli/Accept.h"

#include "cli/Review.h"
#include "platform/IniFile.h"
#include "review/Acceptation.h"
#include "transfer/SettingsLocation.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

// WantsAccept and AcceptOptionsError go through this list; an action added here also needs its
// option in AcceptOptions and its branch in RunAccept.
constexpr const char* kActions[] = {"accept", "reject", "lock", "unlock"};

// Refusals go to stderr and successes, through tell, to stdout, so a script can separate them.
void say(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\n", qPrintable(text));
}

void tell(const QString& text) {
    std::printf("%s\n", qPrintable(text));
}

QString localTime(const QDateTime& time) {
    return time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
}

QString byWhom(const QString& user, const QString& host, const QDateTime& when) {
    // The three texts are put in by a single arg call, so a %1 inside a user or host name is not
    // taken for a place marker.
    return QString("by %1 on %2 at %3").arg(user, host, localTime(when));
}

QString alreadyReviewed(qint64 id, const TReview& before) {
    // Any action other than "accept" reads as a rejection. The id is turned into text because the
    // arg overload taking several values accepts only strings.
    return QString("transfer %1 was already %2 %3")
        .arg(QString::number(id),
             before.action == "accept" ? "accepted as " + before.name : "rejected",
             byWhom(before.user, before.host, before.at));
}

// Says why the reception, the settings or the master were refused; false
// when the refusal is none of theirs.
bool refused(const TAcceptation& result, qint64 id, const char* option) {
    using Genre = TAcceptation::Genre;
    // What erreur holds depends on the genre: a reason for an unreadable journal, but the
    // journal's own name for Absente, the settings file for PasDeService and what the path is for
    // PasUnFichier. Check the genre before using it in a new message.
    switch (result.genre) {
    case Genre::JournalIlisible:
        // Locking and unlocking report a journal they cannot write, accepting and rejecting one
        // they cannot read.
        say(QString("cannot %1 the journal: %2")
                .arg(QString(option) == "lock" || QString(option) == "unlock" ? "write" : "read",
                     result.erreur));
        return true;
    case Genre::Absente:
        say(QString("the journal %1 has no transfer %2").arg(result.erreur).arg(id));
        return true;
    case Genre::PasUneReception:
        say(QString("transfer %1 is a %2, not a program received: only a reception is accepted "
                    "or rejected")
                .arg(id)
                .arg(result.reception.direction));
        return true;
    case Genre::PasDeService:
        say(QString("--%1 needs the settings file of the machine's service (--settings FILE), "
                    "whose [Service] Programs= names the folder of its masters; %2 has none")
                .arg(option, result.erreur));
        return true;
    case Genre::ReglagesFaux:
        say(result.erreur);
        return true;
    case Genre::AutreMachine:
        say(QString("transfer %1 came from %2, but the settings file %3 serves %4: give the "
                    "settings file of %2's service (--settings FILE)")
                .arg(QString::number(id), result.reception.machine, SettingsFileName(),
                     result.machine));
        return true;
    case Genre::NomRefuse:
        say(QString("\"%1\" is no name of a file in Programs (%2): give a plain file name")
                .arg(result.nom, result.programmes));
        return true;
    case Genre::PasUnFichier:
        say(QString("%1 is %2, not a program: refused").arg(result.master, result.erreur));
        return true;
    case Genre::RecuPerdu:
        say(QString("the program received in transfer %1 is no longer in %2 or its backups")
                .arg(id)
                .arg(result.reception.file));
        return true;
    // Success, locks and earlier reviews end here too, since their wording differs between the
    // commands; the caller must go on to handle them.
    default:
        return false;
    }
}

int accept(const QCommandLineParser& parser, const QString& where, qint64 id) {
    // Without --as a null name is passed, which leaves the choice of the name to Accepter. An
    // empty --as does not get this far: AcceptOptionsError turns it down.
    const TAcceptation result =
        Accepter(where, ReadSettingsFile(), id, parser.isSet("as") ? parser.value("as") : QString(),
                 TRevue::LoginName(), TRevue::HostName());
    if (refused(result, id, "accept"))
        return kFailed;
    const TRecord& record = result.reception;
    // A record without a program name is shown under result.recu instead.
    const QString program = record.program.isEmpty() ? result.recu : record.program;
    switch (result.genre) {
    case TAcceptation::Genre::Fait:
        // An empty backup means that no master was replaced, so the message names none.
        tell(result.revue.backup.isEmpty()
                 ? QString("%1 accepted into Programs as %2 (there was no master)")
                       .arg(program, result.master)
                 : QString("%1 accepted into Programs as %2; the master it replaces kept as %3")
                       .arg(program, result.master, result.revue.backup));
        return kDone;
    case TAcceptation::Genre::Verrouille:
        // The message shows the master as result.master, but the hint gives result.nom, the name
        // to pass to --unlock.
        say(QString("%1 is locked %2: not replaced (--unlock %3 first)")
                .arg(result.master,
                     byWhom(result.verrou.user, result.verrou.host, result.verrou.since),
                     result.nom));
        return kFailed;
    case TAcceptation::Genre::DejaRevue:
        say(alreadyReviewed(id, result.revue));
        return kFailed;
    default:
        break;
    }
    // Reached by a genre that neither refused nor the switch words, with erreur as the reason.
    say(QString("transfer %1 not accepted: %2").arg(id).arg(result.erreur));
    return kFailed;
}

// Reads no settings file, unlike accept and lock: Refuser gets only the journal, the transfer and
// who rejects it, so --reject works without the service's settings.
int reject(const QString& where, qint64 id) {
    const TAcceptation result = Refuser(where, id, TRevue::LoginName(), TRevue::HostName());
    if (refused(result, id, "reject"))
        return kFailed;
    if (result.genre == TAcceptation::Genre::Fait) {
        tell(QString("transfer %1 rejected: Programs left as it was").arg(id));
        return kDone;
    }
    if (result.genre == TAcceptation::Genre::DejaRevue) {
        say(alreadyReviewed(id, result.revue));
        return kFailed;
    }
    say(QString("transfer %1 not rejected: %2").arg(id).arg(result.erreur));
    return kFailed;
}

// Serves both options: locking is true for --lock and false for --unlock.
int lock(const QString& where, const QString& name, bool locking) {
    const TAcceptation result = Verrouiller(where, ReadSettingsFile(), name, locking,
                                            TRevue::LoginName(), TRevue::HostName());
    // A lock concerns a name and not a transfer, so 0 is passed where refused expects an id.
    if (refused(result, 0, locking ? "lock" : "unlock"))
        return kFailed;
    const QString& master = result.master;
    // Who holds the lock and since when: for Verrouille the lock already in place, for an
    // unlocking that succeeded the one just lifted.
    const TLock& held = result.verrou;
    switch (result.genre) {
    case TAcceptation::Genre::Fait:
        tell(QString(locking ? "%1 locked: no accept replaces it until it is unlocked"
                             : "%1 unlocked (locked %2)")
                 .arg(master, byWhom(held.user, held.host, held.since)));
        return kDone;
    case TAcceptation::Genre::Verrouille:
        say(QString("%1 is already locked %2")
                .arg(master, byWhom(held.user, held.host, held.since)));
        return kFailed;
    case TAcceptation::Genre::NonVerrouille:
        say(QString("%1 is not locked").arg(master));
        return kFailed;
    default:
        break;
    }
    say(QString("%1 not %2: %3").arg(master, locking ? "locked" : "unlocked", result.erreur));
    return kFailed;
}

} // namespace

// Each option has a value name, which makes the parser require a value after it. The option names
// must match those in kActions and those RunAccept looks up.
QList<QCommandLineOption> AcceptOptions() {
    return {
        {"accept",
         "Copies the program received in transfer ID (the ID --history shows) over its master "
         "in the Programs folder of the machine's service (--settings FILE), the master kept as "
         "a numbered backup; refused when the master is locked.",
         "ID"},
        {"as",
         "With --accept: the master's file name in Programs (default: the name it was "
         "received as).",
         "NAME"},
        {"reject",
         "Records the program received in transfer ID as reviewed, Programs left as it "
         "was.",
         "ID"},
        {"lock",
         "Locks the master NAME in the Programs folder of the machine's service "
         "(--settings FILE): no --accept replaces it.",
         "NAME"},
        {"unlock", "Unlocks the master NAME.", "NAME"},
    };
}

// --as alone does not count, as it only qualifies --accept.
bool WantsAccept(const QCommandLineParser& parser) {
    return std::any_of(std::begin(kActions), std::end(kActions),
                       [&](const char* action) { return parser.isSet(action); });
}

// Returns the first error found, or a null string when the options can be run. Call it only when
// WantsAccept is true: the last check takes asked.first(), which needs an action in the list.
QString AcceptOptionsError(const QCommandLineParser& parser) {
    QStringList asked;
    for (const char* action : kActions)
        if (parser.isSet(action))
            asked << QString("--") + action;
    // Given --accept and --lock, the message reads "--accept and --lock go one at a time".
    if (asked.size() > 1)
        return QString("%1 go one at a time").arg(asked.join(" and "));
    if (parser.isSet("as") && !parser.isSet("accept"))
        return QString("--as goes with --accept");
    for (const char* action : {"accept", "reject"}) {
        bool ok = false;
        // toLongLong returns 0 and clears ok for text that is no number or does not fit, so "12a",
        // "0" and "-3" are all turned down.
        if (parser.isSet(action) && (parser.value(action).toLongLong(&ok) <= 0 || !ok))
            return QString("--%1 needs the ID of a transfer, as --history shows it, not %2")
                .arg(action, parser.value(action));
    }
    for (const char* action : {"lock", "unlock", "as"})
        if (parser.isSet(action) && parser.value(action).isEmpty())
            return QString("--%1 needs the name of a master in Programs").arg(action);
    // These options each start another job of the program, so none can be combined with an action
    // of this file.
    for (const char* other : {"send", "receive", "history", "status", "serve", "floor", "diff"})
        if (parser.isSet(other))
            return QString("%1 and --%2 go one at a time").arg(asked.first(), other);
    return QString();
}

// Expects options that AcceptOptionsError has passed: the ids are converted here without another
// check, and whatever is neither --accept nor --reject is taken as a lock or an unlock.
int RunAccept(const QCommandLineParser& parser) {
    const QString where = ReviewJournal(parser);
    if (parser.isSet("accept"))
        return accept(parser, where, parser.value("accept").toLongLong());
    if (parser.isSet("reject"))
        return reject(where, parser.value("reject").toLongLong());
    const bool locking = parser.isSet("lock");
    return lock(where, parser.value(locking ? "lock" : "unlock"), locking);
}
