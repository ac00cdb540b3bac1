#pragma once

#include "program/ModalState.h"

#include <QStringList>

// Everything a modal state holds, with the line that set each word, as text: two readings of a
// program compare by it, and a difference reads as what differs.
QStringList EtatEtLignes(const TEtatModal& etat);
