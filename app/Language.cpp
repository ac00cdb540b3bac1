#include "app/MainTarvel.h"
#include "editor/Editeur.h"
#include "lang/Captions.h"
#include "lang/QtTranslation.h"
#include "widgets/Application.h"

#include <array>

#include "ui_MainTarvel.h"

namespace {

// Everything the setters write in the main window. Whatever is not here (window captions, the
// format and port menus, the shortcut buttons...) keeps the text of its form in both languages;
// the editor writes its own menu captions.
std::array<TCaption, 24> Captions(Ui::TForm1& main) {
    return {{
        {main.Configuration, "title", "&Configuration", "&Parameters"},
        {main.BIN, "text", "Binaire", "Binary"},
        {main.Vitesse1, "title", "&Vitesse", "&Baudrate"},
        {main.Quitter, "text", "&Quitter", "&Exit"},
        {main.LigneReseau, "text", "Ligne &réseau…", "&Network line…"},
        {main.Flux, "title", "&Contrôle de flux", "F&low control"},
        {main.FluxMateriel, "text", "&Matériel (RTS/CTS)", "&Hardware (RTS/CTS)"},
        {main.FluxLogiciel, "text", "&Logiciel (XON/XOFF)", "&Software (XON/XOFF)"},
        {main.FluxAucun, "text", "&Aucun", "&None"},
        {main.AttenteXon, "text", "Attendre &XON avant d'envoyer", "Wait for &XON before sending"},
        {main.BitsStop, "title", "&Bits de stop", "&Stop bits"},
        {main.Preferences, "text", "Préférences", "Favorites"},
        {main.Langage, "title", "&Choisir votre Langue", "&Choose your Language"},
        {main.LG1, "text", "Français", "French"},
        {main.LG2, "text", "Anglais", "English"},
        {main.Aide, "title", "&Aide", "&Help"},
        {main.FichierdAide, "text", "Fichier d'Aide", "Help File"},
        {main.AP, "text", "A&propos", "&About Tarvel"},
        {main.Envoyer, "toolTip", "Envoyer vers la Cn", "Send to NC"},
        {main.Recevoir, "toolTip", "Recevoir de la Cn", "Receive from NC"},
        {main.BtnEditer, "toolTip", "Edition de fichier", "Edit files"},
        {main.BtnEditer, "text", "&Editer", "&Edit"},
        {main.BtnAnnuler, "text", "&Annuler", "&Cancel"},
        {main.Recevoir, "text", "C&N", "&NC"},
    }};
}

// What the captions do not hold follows the setter too: Qt's own dialogs, the editor's texts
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

// The link keeps the language with the rest of its settings; the window and the panels it hands
// the language to read and set it here alone.
int TForm1::Langue() const {
    return Link.langue();
}

void TForm1::SetLangue(int langue) {
    Link.setLangue(langue);
}

// The editor window exists from start-up on, shown or not, so its menu is
// always there to be written.
void TForm1::Francais() {
    WriteCaptions(Captions(*ui), false);
    WriteJournalCaptions(false);
    WriteControlCaptions(false);
    MainForm->WriteMenuCaptions(false);
    SpeakLanguage(false);
    FitToFont(); // the captions of the language may need more room at a large font
}

void TForm1::Anglais() {
    WriteCaptions(Captions(*ui), true);
    WriteJournalCaptions(true);
    WriteControlCaptions(true);
    MainForm->WriteMenuCaptions(true);
    SpeakLanguage(true);
    FitToFont();
}

void TForm1::LG1Click() {
    SetLangue(1);
    Francais();
}

void TForm1::LG2Click() {
    SetLangue(2);
    Anglais();
}
