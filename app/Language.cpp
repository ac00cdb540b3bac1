#include "app/MainTarvel.h"
#include "editor/Editeur.h"
#include "lang/QtTranslation.h"
#include "widgets/Application.h"

#include <array>

#include "ui_Editeur.h"
#include "ui_MainTarvel.h"

namespace {

// One property that the two caption setters rewrite, with its French and
// English texts. Properties are written by name so both setters share the one
// table and cannot drift apart in rows or order.
struct Caption {
    QObject* item;
    const char* property;
    const char* french; // UTF-8
    const char* english;
};

using CaptionTable = std::array<Caption, 31>;

// Everything the setters write, in the order they write it. Whatever is not
// here (window captions, the format and port menus, the shortcut buttons, the
// editor's hints...) keeps the text of its form in both languages.
CaptionTable Captions(Ui::TForm1& main, Ui::TMainForm& editor) {
    return {{
        {main.Configuration, "title", "&Configuration", "&Parameters"},
        {main.BIN, "text", "Binaire", "Binary"},
        {main.Vitesse1, "title", "&Vitesse", "&Baudrate"},
        {main.Quitter, "text", "&Quitter", "&Exit"},
        {main.LigneReseau, "text", "Ligne &réseau…", "&Network line…"},
        {main.Preferences, "text", "Préférences", "Favorites"},
        {main.Langage, "title", "&Choisir votre Langue", "&Choose your Language"},
        {main.LG1, "text", "Français", "French"},
        {main.LG2, "text", "Anglais", "English"},
        {main.Aide, "title", "&Aide", "&Help"},
        {main.FichierdAide, "text", "Fichier d'Aide", "Help File"},
        {main.AP, "text", "A&propos", "&About Tarvel"},
        {editor.FileMenu, "title", "&Fichiers", "&File"},
        {editor.FileNew, "text", "&Nouveau", "&New"},
        {editor.FileOpen, "text", "&Ouvrir", "&Open"},
        {editor.FileSave, "text", "&Enregistrer", "&Save"},
        {editor.FileSaveAs, "text", "Enregistrer &Sur", "Save &As"},
        {editor.FilePrint, "text", "&Imprimer", "&Print"},
        {editor.FileExit, "text", "&Quitter", "&Exit"},
        {editor.EditMenu, "title", "&Edition", "&Editer"},
        {editor.EditUndo, "text", "&Annuler", "&Cancel"},
        {editor.EditCut, "text", "&Couper", "&Cut"},
        {editor.EditCopy, "text", "&Copier", "&Copy"},
        {editor.EditPast, "text", "C&oller", "&Past"},
        {editor.Recherche, "text", "&Recherche", "&Find"},
        {main.Envoyer, "toolTip", "Envoyer vers la Cn", "Send to NC"},
        {main.Recevoir, "toolTip", "Recevoir de la Cn", "Receive from NC"},
        {main.BtnEditer, "toolTip", "Edition de fichier", "Edit files"},
        {main.BtnEditer, "text", "&Editer", "&Edit"},
        {main.BtnAnnuler, "text", "&Annuler", "&Cancel"},
        {main.Recevoir, "text", "C&N", "&NC"},
    }};
}

void WriteCaptions(const CaptionTable& table, const char* Caption::*column) {
    for (const Caption& caption : table)
        caption.item->setProperty(caption.property, QString::fromUtf8(caption.*column));
}

// What the table does not hold follows the setter too: Qt's own dialogs, the editor's texts
// beyond its menu captions and the application's last-resort message, so that one language is
// seen at a time.
void SpeakLanguage(bool english) {
    UseQtTranslation(!english);
    MainForm->Retranslate(english);
    if (auto* application = qobject_cast<platform::TApplication*>(QCoreApplication::instance()))
        application->SetEnglish(english);
}

} // namespace

void TForm1::ConnectLanguage() {
    connect(ui->LG1, &QAction::triggered, this, &TForm1::LG1Click);
    connect(ui->LG2, &QAction::triggered, this, &TForm1::LG2Click);
}

// The editor window exists from start-up on, shown or not, so its menu is
// always there to be written.
void TForm1::Francais() {
    WriteCaptions(Captions(*ui, *MainForm->ui), &Caption::french);
    SpeakLanguage(false);
    FitToFont(); // the captions of the language may need more room at a large font
}

void TForm1::Anglais() {
    WriteCaptions(Captions(*ui, *MainForm->ui), &Caption::english);
    SpeakLanguage(true);
    FitToFont();
}

void TForm1::LG1Click() {
    Link.Langue = 1;
    Francais();
}

void TForm1::LG2Click() {
    Link.Langue = 2;
    Anglais();
}
