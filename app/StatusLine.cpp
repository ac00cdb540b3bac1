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
    const double debit = Debit.debit();
    const QString parSeconde =
        debit < 0 ? QString() : QString(" – %1 %2").arg(qRound64(debit)).arg(Texte("o/s", "B/s"));
    QString text;
    if (avancement.annonces < 0) {
        text = QString("%1 %2").arg(avancement.faits).arg(Texte("octets", "bytes")) + parSeconde;
    } else {
        text = QString::number(TDebit::pourcent(avancement.faits, avancement.annonces)) +
               Texte(" %", "%") + parSeconde;
        const int64_t reste = Debit.secondesRestantes(avancement.annonces);
        if (reste >= 0)
            text += Texte(" – reste %1", " – %1 left").arg(Duree(reste));
    }
    TransferField->setText(text);
    if (TransferField->isHidden())
        TransferField->show();
}

void TForm1::ClearTransferRate() {
    DebitEnCours = false;
    TransferField->setText(QString());
    TransferField->hide();
}
