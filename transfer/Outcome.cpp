/*
 * Gives each direction and result of a transfer a fixed English word, which does not pass through
 * Texte as the operator's messages do.
 */
#include "transfer/Outcome.h"

QString NomResultat(TIssue::Resultat resultat) {
    switch (resultat) {
    case TIssue::Resultat::Fait:
        return "done";
    case TIssue::Resultat::Annule:
        return "cancelled";
    case TIssue::Resultat::LignePerdue:
        return "line lost";
    case TIssue::Resultat::FichierEchoue:
        return "file failed";
    case TIssue::Resultat::Debordement:
        return "buffer full";
    case TIssue::Resultat::Refuse:
        return "refused";
    case TIssue::Resultat::Introuvable:
        return "not found";
    }
    // Reached only by a value outside the enumeration; without a default label, compilers can warn
    // about a new result left unnamed here.
    return {};
}

QString NomSens(TIssue::Sens sens) {
    switch (sens) {
    case TIssue::Sens::Envoi:
        return "send";
    case TIssue::Sens::Reception:
        return "receive";
    case TIssue::Sens::Demande:
        return "request";
    case TIssue::Sens::Reponse:
        return "answer";
    }
    return {};
}
