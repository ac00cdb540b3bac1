#include "app/MainTarvel.h"

#include "platform/Messages.h"

void TForm1::RecevoirClick() {
    Label4->setText(CheminTemp);
    FinEnvoi = 0;
    const QString question = Bits == 7 ? Texte("Fichier au Format I.S.O ", "I.S.O format file")
                                       : Texte("Fichier au format Binaire", "Binary format file");
    if (platform::MessageBox(this, question, "QUESTION", platform::Buttons::YesNo) !=
        platform::Answer::Yes)
        return;
    // Each reception starts from an empty temporary file.
    if (!hTemp.create(CheminTemp)) {
        platform::ShowMessage("Erreur ouverture fichier temporaire!");
        return;
    }
    BtnAnnuler->setEnabled(true);
    Envoyer->setEnabled(false);
    Recevoir->setEnabled(false);
    Transfert = 1;
    NbLus = 0; // nothing read yet: no DC3 to look at
    SetProgressPosition(0);
    SetProgressMaximum(16000);
    if (Bits == 8)
        BtnAnnuler->setText(Texte("Arrêter", "Stop"));
    // Whatever the controller sent before arming is not part of the program;
    // it is dropped before RTS invites the controller to punch.
    if (hCom)
        hCom->purgeInput();
    ComRtsControle(2);
    if (hCom)
        hCom->setRts(true);
    Total = 0;
    SetStatusText(Texte(" Attente reception!", " Waiting for receipt!"));
}

void TForm1::FinReception() {
    Reste = hTemp.size();
    if (Reste <= 0) {
        // The temporary file stays open: cancel closes it right after.
        platform::ShowMessage(Texte(" Fichier vide !", " File empty !"));
        return;
    }
    hTemp.close();

    SaveDialog.Title = Texte(" Selection du fichier à enregistrer", " Select the file to record");
    SaveDialog.FileName.clear();
    if (Bits == 7) {
        SaveDialog.FilterIndex = 1;
        SaveDialog.DefaultExt = SaveFiltre1.right(3);
    } else if (Bits == 8) {
        SaveDialog.FilterIndex = 2;
        SaveDialog.DefaultExt = SaveFiltre2.right(3);
    }
    // Cancelled: the program stays in the temporary file until the next reception.
    if (!SaveDialog.Execute(this))
        return;
    const QString chosen = SaveDialog.FileName;
    NomFichier = platform::ExtractFileName(chosen);
    SaveDialog.InitialDir = platform::ExtractFilePath(chosen);
    OpenDialog.InitialDir = SaveDialog.InitialDir;
    OpenDialog.FileName = NomFichier;
    // The copy goes to the full path: the dialog does not change the current folder.
    NomFichierC = chosen;

    if (!platform::CopyFile(CheminTemp, NomFichierC, true) &&
        platform::MessageBox(this, "Ecraser fichier!", "QUESTION", platform::Buttons::YesNo) ==
            platform::Answer::Yes)
        platform::CopyFile(CheminTemp, NomFichierC, false);

    hFichier.openRead(NomFichierC);
    if (!hFichier.isOpen() || hFichier.size() != Reste)
        platform::ShowMessage("Taille du fichier final\ndifferente du fichier Tarvel.tmp");
    hFichier.close();
}
