#include "editor/Editeur.h"

#include <QEventLoop>

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    setWindowModality(Qt::ApplicationModal);
}

int TMainForm::ShowModal() {
    show();
    QEventLoop loop;
    while (isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
