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
    }
    return {};
}
