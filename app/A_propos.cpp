#include "app/A_propos.h"

#include "widgets/DialogFrame.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QStyle>
#include <QtMath>

#include "ui_A_propos.h"

TApropos::TApropos(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TApropos>()) {
    ui->setupUi(this);
    platform::SetDialogFrame(*this);
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(ui->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TApropos::~TApropos() = default;

int TApropos::ShowModal() {
    // The wirings are drawn with characters: they line up only in a fixed-width font, and the
    // box is as wide as their longest line in the desktop's font of the moment.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Some desktop themes answer with their proportional font when they have no fixed one set.
    if (!QFontInfo(fixed).fixedPitch()) {
        fixed.setFamily("monospace");
        fixed.setStyleHint(QFont::TypeWriter);
    }
    ui->Memo1->setFont(fixed);
    qreal widest = 0;
    for (const QString& line : ui->Memo1->toPlainText().split('\n'))
        widest = qMax(widest, QFontMetricsF(ui->Memo1->font()).horizontalAdvance(line));
    ui->Memo1->setMinimumWidth(qMax(
        209, qCeil(widest + 2 * ui->Memo1->document()->documentMargin()) +
                 2 * ui->Memo1->frameWidth() + ui->Memo1->verticalScrollBar()->sizeHint().width()));
    return platform::ShowCentred(*this);
}
