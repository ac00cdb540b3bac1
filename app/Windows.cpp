/*
 * Builds and destroys the windows held in global pointers; Form1 comes first and goes last, since
 * Prefer and MainForm are built from its members and call back into it.
 */
#include "app/A_propos.h"
#include "app/MainTarvel.h"
#include "editor/Editeur.h"
#include "lang/Langue.h"
#include "settings/Preferences.h"

TForm1* Form1 = nullptr;
TPrefer* Prefer = nullptr;
TMainForm* MainForm = nullptr;
TLG* LG = nullptr;
TApropos* Apropos = nullptr;

void CreateWindows() {
    Form1 = new TForm1;
    // The panels read the language when they speak, so a choice made later is heard.
    const TLangue langue([] { return Form1->Langue(); });
    Prefer = new TPrefer(langue, Form1->Filtres, Form1->OpenDialog, Form1->SaveDialog);
    MainForm = new TMainForm(langue, Form1->OpenDialog, Form1->SaveDialog);
    // The profile is asked of Form1 at each call, not kept from start-up.
    MainForm->SetProfil([] { return Form1->ProfilLigne(); });
    MainForm->SetEnvoiReprise(
        [](const QString& file, const QByteArray& preambule, qint64 debut, const QString& point) {
            return Form1->EnvoyerReprise(file, preambule, debut, point);
        });
    LG = new TLG;
    Apropos = new TApropos;
}

void DestroyWindows() {
    // Form1 is still there for a callback made while the other windows are being destroyed.
    delete Apropos;
    delete LG;
    delete MainForm;
    delete Prefer;
    delete Form1;
    Apropos = nullptr;
    LG = nullptr;
    MainForm = nullptr;
    Prefer = nullptr;
    Form1 = nullptr;
}
