#pragma once

#include <QString>
#include <QStringList>

// The file-type filters of the shared open and save dialogs, each a "description|masks" pair: six
// for opening (editing, sending), five for saving (editing, receiving).
struct TFiltres {
    QString OpenFiltre1, OpenFiltre2, OpenFiltre3, OpenFiltre4, OpenFiltre5, OpenFiltre6;
    QString SaveFiltre1, SaveFiltre2, SaveFiltre3, SaveFiltre4, SaveFiltre5;

    // Joins filter pairs with "|" into a dialog filter string.
    static QString JoinFilters(const QStringList& pairs);
    QString OpenFilterString() const;
    QString SaveFilterString() const;
};
