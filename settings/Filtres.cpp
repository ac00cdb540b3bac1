/*
 * Builds the dialogs' filter strings by joining the stored pairs with the same bar that parts
 * description from masks.
 */
#include "settings/Filtres.h"

QString TFiltres::JoinFilters(const QStringList& pairs) {
    return pairs.join('|');
}

QString TFiltres::OpenFilterString() const {
    return JoinFilters(
        {OpenFiltre1, OpenFiltre2, OpenFiltre3, OpenFiltre4, OpenFiltre5, OpenFiltre6});
}

QString TFiltres::SaveFilterString() const {
    return JoinFilters({SaveFiltre1, SaveFiltre2, SaveFiltre3, SaveFiltre4, SaveFiltre5});
}
