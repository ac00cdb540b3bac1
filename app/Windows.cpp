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
    Prefer = new TPrefer;
    MainForm = new TMainForm;
    LG = new TLG;
    Apropos = new TApropos;
}

void DestroyWindows() {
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
