#include "cli/Record.h"

#include "journal/Journal.h"
#include "journal/LiveRow.h"
#include "transfer/Envois.h"
#include "transfer/Ligne.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

// At the exit, what is queued is written or spooled within this; the
// spool keeps what a slow database has not taken by then.
constexpr int kFlushMs = 2000;

} // namespace

TTransferRecord::TTransferRecord(TLigne& ligne, const QString& where)
    : ligne_(ligne), journal_(std::make_unique<TJournal>(where, false)) {
    // What a send gives the machine is kept beside the journal that names it.
    ligne_.link().setDossierEnvois(TEnvois::DossierUtilisateur());
    connect(&ligne_, &TLigne::fini, this, [this](const TIssue& issue) { issue_ = issue; });
    connect(&ligne_, &TLigne::etatChange, this,
            [this](const TEtatDirect& etat) { journal_->setState(EtatMachine(etat)); });
    journal_->setState(EtatMachine(ligne_.etatDirect()));
    connect(journal_.get(), &TJournal::unavailable, this, [this](const QString& why) {
        said_ << QString("the journal cannot be written (%1); its records wait in %2")
                     .arg(why.simplified(), journal_->spoolPath());
    });
    connect(journal_.get(), &TJournal::available, this,
            [this] { said_ << QString("the journal is written again"); });
}

TTransferRecord::~TTransferRecord() {
    journal_->flush(kFlushMs);
    QCoreApplication::processEvents();
    // What the journal said comes at the end, after the transfer's own
    // messages and not across its progress line.
    for (const QString& line : said_)
        std::fprintf(stderr, "tarvelon: %s\n", qPrintable(line));
}

void TTransferRecord::finish(const QString& receivedAs, const QString& checked) {
    if (!issue_)
        return;
    const bool reception = issue_->sens == TIssue::Sens::Reception;
    TIssue issue = *issue_;
    if (!reception) {
        issue.verification = checked;
        issue.reprise = restartFrom_;
    }
    TRecord record = RecordOf(issue);
    // The program is in the file named on the command line once it is saved
    // there; otherwise it stayed in the temporary file.
    if (reception && issue_->faits > 0 && !ligne_.link().nonEnregistre() && !receivedAs.isEmpty())
        record.file = QFileInfo(receivedAs).absoluteFilePath();
    journal_->record(record);
}
