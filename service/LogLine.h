#pragma once

#include <QByteArray>
#include <QString>

// How much an event of the service weighs, as journald reads it (syslog's
// priorities): a failure that loses something or needs a hand, something
// wrong the service gets round, an event.
enum class TGravite { Erreur = 3, Avertissement = 4, Evenement = 6, Detail = 7 };

// One event as one line of the service's log: a text of several lines (a
// PostgreSQL error's) folded onto one, no punctuation doubled where two
// texts were joined, a line end last; "<N>" first when journald reads it.
QByteArray LigneDuJournal(const QString& text, TGravite gravite, bool journald);

// Standard error is a stream of journald's: systemd says so in
// JOURNAL_STREAM (the stream's device and inode), which a child given
// another standard error inherits, so both are compared.
bool VersJournald();
