#include "transfer/Link.h"

#include "platform/File.h"

bool TLink::Reception() {
    // Each reception starts from an empty temporary file.
    if (!hTemp.create(CheminTemp))
        return false;
    Transfert = Etat::Reception;
    NbLus = 0; // nothing read yet: no DC3 to look at
    SetProgressPosition(0);
    SetProgressMaximum(16000);
    // Whatever the controller sent before arming is not part of the program;
    // it is dropped before RTS invites the controller to punch.
    if (hCom)
        hCom->purgeInput();
    ComRtsControle(2);
    if (hCom)
        hCom->setRts(true);
    Total = 0;
    emit statusText(Texte(" Attente reception!", " Waiting for receipt!"));
    return true;
}

void TLink::FinReception() {
    Reste = hTemp.size();
    if (Reste <= 0) {
        // The temporary file stays open: cancel closes it right after.
        emit message(Texte(" Fichier vide !", " File empty !"));
        return;
    }
    hTemp.close();

    // Not chosen: the program stays in the temporary file until the next reception.
    QString chosen;
    emit saveNameWanted(&chosen);
    if (chosen.isEmpty())
        return;
    NomFichier = platform::ExtractFileName(chosen);
    // The copy goes to the full path, whatever the current folder.
    NomFichierC = chosen;

    if (!platform::CopyFile(CheminTemp, NomFichierC, true)) {
        bool overwrite = false;
        emit overwriteWanted(&overwrite);
        if (overwrite)
            platform::CopyFile(CheminTemp, NomFichierC, false);
    }

    hFichier.openRead(NomFichierC);
    if (!hFichier.isOpen() || hFichier.size() != Reste)
        emit message("Taille du fichier final\ndifferente du fichier Tarvel.tmp");
    hFichier.close();
}
