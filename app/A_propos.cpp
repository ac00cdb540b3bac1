#include "app/A_propos.h"

TApropos::TApropos(QWidget* parent) : QDialog(parent) {}

int TApropos::ShowModal() {
    return exec();
}
