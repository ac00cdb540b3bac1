#include "widgets/DialogFrame.h"

#include <QDialog>
#include <QLayout>
#include <QScreen>

namespace platform {

void SetDialogFrame(QDialog& dialog) {
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    if (QLayout* layout = dialog.layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
    else
        dialog.setFixedSize(dialog.size());
}

int ShowCentred(QDialog& dialog) {
    // The layout may have grown with the font since the last showing.
    dialog.adjustSize();
    if (const QScreen* screen = dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    return dialog.exec();
}

} // namespace platform
