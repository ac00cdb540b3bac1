#include "app/MainTarvel.h"

#include "platform/Messages.h"
#include "transfer/Thread_Cn.h"

#include <cstring>

void TForm1::EnvoyerClick() {
    PosTampon = 0;
    TailleTampon = 0;
    // From here the idle status is " ", even if the dialog is cancelled.
    FinEnvoi = 0;

    OpenDialog.Title = Texte("Selection du fichier à envoyer", "Select the file to send");
    if (!OpenDialog.Execute(this))
        return;
    const QString chosen = OpenDialog.FileName;
    NomFichier = platform::ExtractFileName(chosen);
    OpenDialog.InitialDir = platform::ExtractFilePath(chosen);
    SaveDialog.InitialDir = OpenDialog.InitialDir;
    ExtFichier = platform::ExtractFileExt(chosen);
    // Opened by its full path: the dialog does not change the current folder.
    NomFichierC = chosen;
    Label4->setText(chosen);
    Total = 0;

    // Exact, case-sensitive comparisons: ".ISO" leaves the format alone.
    if (ExtFichier == ".iso" || ExtFichier == ".%%")
        ISOClick(Envoyer);
    if (ExtFichier == ".bin")
        BINClick(Envoyer);

    // A file that cannot be opened is said so, naming the file and the
    // reason; an empty one sends nothing and says nothing.
    if (!hFichier.openRead(NomFichierC)) {
        platform::ShowMessage(
            Texte("Impossible d'ouvrir le fichier %1\n%2", "Cannot open the file %1\n%2")
                .arg(NomFichierC, QString::fromLocal8Bit(std::strerror(hFichier.lastError()))));
        Reste = 0;
        return;
    }
    Reste = hFichier.size();
    if (Reste <= 0) {
        hFichier.close();
        Reste = 0;
        return;
    }
    SetStatusText(QString::number(Reste) + Texte(" Octets ", " Bytes "));
    BtnAnnuler->setEnabled(true);
    Transfert = 2;
    PosTampon = 0;
    TailleTampon = 0;
    ComRtsControle(2);
    Pump.reset(new TThread_Cn(false));
    SetProgressPosition(0);
    SetProgressMaximum(Reste);
    Envoyer->setEnabled(false);
    Recevoir->setEnabled(false);
    if (hCom && EnvoiAnnule)
        hCom->purgeOutput();
    EnvoiAnnule = false;
    NbLus = 0;
    NbEcrits = 0;
}
