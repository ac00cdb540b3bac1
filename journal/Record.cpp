/*
 * Flattens a transfer's outcome and its line's configuration into the record the journal holds,
 * adding the account and host of the running process.
 */
#include "journal/Journal.h"

#include "transfer/LineConfig.h"
#include "transfer/Outcome.h"

#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace {

// The account the process runs as (a service's system user too), whatever
// $USER says.
QString UserName() {
    // getpwuid() returns storage it may reuse, so the name is copied out at once; a uid without a
    // passwd entry gives null and falls through to $USER.
    if (const passwd* user = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(user->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

TRecord RecordOf(const TIssue& issue) {
    const TConfigLigne& config = issue.ligne;
    TRecord record;
    record.machine = issue.machine;
    record.direction = NomSens(issue.sens);
    record.file = issue.fichier;
    record.program = issue.programme;
    record.announced = issue.annonces;
    record.done = issue.faits;
    record.sha256 = issue.sha256;
    record.compared = issue.comparaison;
    record.comparedWith = issue.envoye;
    record.checked = issue.verification;
    record.restartFrom = issue.reprise;
    record.start = issue.debut.toUTC();
    record.end = issue.fin.toUTC();
    record.result = NomResultat(issue.resultat);
    record.reason = issue.raison;
    record.port = issue.peripherique;
    record.speed = config.Vitesse;
    record.format = config.iso() ? "iso" : "bin";
    record.flow = NomFlux(config.Flux);
    // User and host are looked up as the record is built; the issue does not carry them.
    record.user = UserName();
    record.host = QSysInfo::machineHostName();
    return record;
}
