#include "app/MainTarvel.h"

#include "app/StatusField.h"

#include <QLabel>
#include <QStatusBar>

#include "ui_MainTarvel.h"

namespace {

// 12:34, or 1:02:03 past an hour.
QString Duree(int64_t seconds) {
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h > 0 ? QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'))
                 : QString("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

// How long the rate and the time left stay shown before they are worked out again.
constexpr int kDebitAfficheMs = 1000;

} // namespace

// Both fields are permanent widgets of the status bar: a temporary message, which hovering a
// menu item writes (an empty one for an item without a tip), never covers them.
void TForm1::MakeStatusLine() {
    // A long text (a path, a port's error) is cut at the window's edge rather than widening the
    // window; its tooltip has it whole.
    StatusLine = new TStatusField(ui->StatusBar, "StatusLine",
                                  QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred));
    ui->StatusBar->addPermanentWidget(StatusLine, 1);
    TransferField = new TStatusField(ui->StatusBar, "TransferField", QSizePolicy());
    ui->StatusBar->addPermanentWidget(TransferField);
    TransferField->hide();
    PendingLine = new QLabel(ui->StatusBar);
    PendingLine->setObjectName("PendingLine");
    ui->StatusBar->addPermanentWidget(PendingLine);
    PendingLine->hide();
}

void TForm1::SetStatusText(const QString& text) {
    // Each tick says it again: an unchanged text costs nothing.
    if (text == StatusLine->text())
        return;
    StatusLine->setText(text);
    StatusLine->label()->setToolTip(text.trimmed().isEmpty() ? QString() : text);
}

QString TForm1::StatusText() const {
    return StatusLine->text();
}

QString TForm1::TransferText() const {
    return TransferField->text();
}

void TForm1::ShowTransferRate() {
    if (Link.etat() == TLink::Etat::Repos)
        return;
    const TAvancement avancement = Link.avancement();
    if (!DebitEnCours) {
        Debit.start();
        DebitEnCours = true;
    }
    Debit.note(avancement.faits);
    // The count or the percent follows every tick; the rate and the time left, once a second.
    const bool envoi = avancement.annonces >= 0;
    if (!DebitAffiche.isValid() || DebitAffiche.elapsed() >= kDebitAfficheMs) {
        DebitAffiche.start();
        const double debit = Debit.debit();
        SuiteDebit = debit < 0 ? QString()
                               : QString(" – %1 %2").arg(qRound64(debit)).arg(Texte("o/s", "B/s"));
        const int64_t reste = envoi ? Debit.secondesRestantes(avancement.annonces) : -1;
        if (reste >= 0)
            SuiteDebit += Texte(" – reste %1", " – %1 left").arg(Duree(reste));
    }
    const QString text =
        envoi ? QString::number(TDebit::pourcent(avancement.faits, avancement.annonces)) +
                    Texte(" %", "%") + SuiteDebit
              : QString("%1 %2").arg(avancement.faits).arg(Texte("octets", "bytes")) + SuiteDebit;
    TransferField->setText(text);
    if (TransferField->isHidden())
        TransferField->show();
}

void TForm1::ClearTransferRate() {
    DebitEnCours = false;
    DebitAffiche.invalidate();
    SuiteDebit.clear();
    TransferField->setText(QString());
    TransferField->hide();
}
