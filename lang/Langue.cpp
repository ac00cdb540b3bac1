#include "lang/Langue.h"

#include "app/MainTarvel.h"

#include <QScreen>

TLG::TLG(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    // A fixed dialog frame whose title bar holds the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    connect(SpeedButton1, &QToolButton::clicked, this, &TLG::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TLG::SpeedButton2Click);
}

int TLG::ShowModal() {
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

void TLG::SpeedButton1Click() {
    Form1->Link.Langue = 1;
    accept();
}

void TLG::SpeedButton2Click() {
    Form1->Link.Langue = 2;
    accept();
}
