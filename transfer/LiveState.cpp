/*
 * Gives each line state its fixed English name and tells which states count as a running transfer.
 */
#include "transfer/LiveState.h"

QString NomEtatLigne(TEtatLigne etat) {
    switch (etat) {
    case TEtatLigne::Repos:
        return "idle";
    case TEtatLigne::Arme:
        return "armed";
    case TEtatLigne::Reception:
        return "receiving";
    case TEtatLigne::Envoi:
        return "sending";
    case TEtatLigne::PauseXoff:
        return "paused by XOFF";
    case TEtatLigne::AttenteDc1:
        return "waiting for DC1";
    case TEtatLigne::CtsBas:
        return "CTS off";
    case TEtatLigne::LignePerdue:
        return "line lost";
    case TEtatLigne::Reouverture:
        return "reopening";
    }
    // Reached only by a value outside the enumeration: the name is then empty.
    return {};
}

bool EnTransfert(TEtatLigne etat) {
    switch (etat) {
    case TEtatLigne::Reception:
    case TEtatLigne::Envoi:
    case TEtatLigne::PauseXoff:
    case TEtatLigne::AttenteDc1:
    case TEtatLigne::CtsBas:
        return true;
    // Armed is no transfer yet; a new state also lands here until listed above.
    default:
        return false;
    }
}
