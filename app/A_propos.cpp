#include "app/A_propos.h"

#include <QScreen>
#include <QStyle>

TApropos::TApropos(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    // A fixed dialog frame whose title bar holds the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

int TApropos::ShowModal() {
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}
