#include "lang/Langue.h"

TLG::TLG(QWidget* parent) : QDialog(parent) {}

int TLG::ShowModal() {
    return exec();
}
