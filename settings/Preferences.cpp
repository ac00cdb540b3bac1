#include "settings/Preferences.h"

TPrefer::TPrefer(QWidget* parent) : QDialog(parent) {}

int TPrefer::ShowModal() {
    return exec();
}
