/*
 * Builds the menu that tells which control the line feeds, and offers the line settings that go
 * with the choice. Commande holds the chosen profile's name, empty for none, and each item carries
 * the same name as its data, which is how CheckedControl finds the one to mark. ConnectControlMenu
 * has to run before the captions are written or an item is checked, since it creates the menu both
 * work on.
 */
#include "app/MainTarvel.h"

#include "lang/Captions.h"
#include "program/Profile.h"
#include "transfer/LinkSettings.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <array>

#include "ui_MainTarvel.h"

// The control the line feeds, below the stop bits: one checked item, None or a profile. It is
// built here rather than in the form, from the profiles' own table.
void TForm1::ConnectControlMenu() {
    CommandeMenu = new QMenu(QString::fromUtf8("Commande &numérique"), ui->Configuration);
    CommandeMenu->setObjectName("Commande");
    // An action group is exclusive by default, so checking one item unchecks the others.
    auto* group = new QActionGroup(CommandeMenu);
    // None has an empty name, hence an object name of its own. The handler captures nom by value
    // because it outlives this call.
    const auto add = [&](const QString& text, const QString& nom) {
        QAction* item = CommandeMenu->addAction(text);
        item->setObjectName(nom.isEmpty() ? QStringLiteral("CommandeAucune") : "Commande_" + nom);
        item->setCheckable(true);
        item->setData(nom);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, nom] { CommandeClick(nom); });
        return item;
    };
    CommandeAucune = add(QString::fromUtf8("&Aucune"), QString());
    CommandeMenu->addSeparator();
    for (const TProfil& profil : Profils())
        add(profil.titre, profil.nom);
    // insertMenu places a menu before the given action. The first call puts the new menu before
    // the stop bits; the second moves the stop bits before the new menu, which leaves it just
    // below them.
    ui->Configuration->insertMenu(ui->BitsStop->menuAction(), CommandeMenu);
    ui->Configuration->insertMenu(CommandeMenu->menuAction(), ui->BitsStop);
}

// The profiles' titles stay as their table gives them; the menu's title and None alone change with
// the language.
void TForm1::WriteControlCaptions(bool english) {
    const std::array<TCaption, 2> captions = {{
        {CommandeMenu, "title", "Commande &numérique", "&Control"},
        {CommandeAucune, "text", "&Aucune", "&None"},
    }};
    WriteCaptions(captions, english);
}

const TProfil* TForm1::ProfilLigne() const {
    return Commande.isEmpty() ? nullptr : ProfilNomme(Commande);
}

// A name with no profile gives an empty nom, which matches None. setChecked does not emit
// triggered, so CommandeClick is not run again from here.
void TForm1::CheckedControl() {
    const TProfil* profil = ProfilLigne();
    const QString nom = profil ? profil->nom : QString();
    for (QAction* item : CommandeMenu->actions())
        if (!item->isSeparator())
            item->setChecked(item->data().toString() == nom);
}

// The profile is the line's at once; its usual line settings are only offered, each applied as
// its own menu applies it, so a transfer that runs keeps its line until it ends.
void TForm1::CommandeClick(const QString& nom) {
    const TProfil* profil = nom.isEmpty() ? nullptr : ProfilNomme(nom);
    Commande = profil ? profil->nom : QString();
    CheckedControl();
    if (!profil)
        return;
    // The value given here counts only if FluxDeNom knows the profile's word. If not, the question
    // leaves flow control out and the setting below is not touched.
    platform::FlowControl flux = platform::FlowControl::Hardware;
    const bool fluxConnu = FluxDeNom(profil->flux, flux);
    const QString nomFlux =
        !fluxConnu ? QString()
        : flux == platform::FlowControl::Hardware
            ? Texte(", contrôle de flux matériel (RTS/CTS)", ", hardware flow control (RTS/CTS)")
        : flux == platform::FlowControl::Software
            ? Texte(", contrôle de flux logiciel (XON/XOFF)", ", software flow control (XON/XOFF)")
            : Texte(", sans contrôle de flux", ", no flow control");
    const QString question =
        Texte("Régler la ligne comme l'est d'habitude %1 ?\n\n%2 bauds, %3, %4 bit(s) de stop%5",
              "Set the line as %1 usually has it?\n\n%2 baud, %3, %4 stop bit(s)%5")
            .arg(profil->titre)
            .arg(profil->vitesse)
            .arg(profil->iso ? Texte("ISO (7 bits, parité paire)", "ISO (7 bits, even parity)")
                             : Texte("binaire (8 bits, sans parité)", "binary (8 bits, no parity)"))
            .arg(profil->bitsStop)
            .arg(nomFlux);
    // Answering no keeps the profile chosen above and leaves the line's settings as they are.
    if (platform::MessageBox(this, question, "QUESTION", platform::Buttons::YesNo) !=
        platform::Answer::Yes)
        return;
    if (profil->iso)
        ISOClick(CommandeMenu);
    else
        BINClick(CommandeMenu);
    // The items and kVitesses run in parallel, item i standing for speed i. A speed that is not in
    // the table matches nothing and leaves the current one.
    const auto speeds = SpeedItems();
    for (size_t i = 0; i < speeds.size(); ++i)
        if (kVitesses[i] == profil->vitesse)
            VitesseClick(speeds[i]);
    BitsStopClick(profil->bitsStop == 2 ? ui->Stop2 : ui->Stop1);
    if (fluxConnu)
        FluxClick(flux == platform::FlowControl::Hardware   ? ui->FluxMateriel
                  : flux == platform::FlowControl::Software ? ui->FluxLogiciel
                                                            : ui->FluxAucun);
}
