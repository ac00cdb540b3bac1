/*
 * Turns a place in the program, the caret's line or a typed tool, into a restart that the operator
 * sees before it goes out. DepuisIci and DepuisOutil each get a point and a saved file and meet in
 * Proposer, which has Reprendre work out the preamble and the offset. Apercu then shows the result
 * or the refusal in one dialog, and its answer decides whether Envoi is called. The profile and
 * the send are callbacks set after construction, and Proposer copes with either being unset.
 */
#include "editor/Reprise.h"

#include "lang/Captions.h"
#include "program/Profile.h"
#include "program/Restart.h"
#include "richedit/RichEdit.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace {

// The program's lines the preview shows after the preamble: enough to see where it takes up.
constexpr int kLignesSuite = 12;

// The first lines of the file from offset, as the control will get them.
QString Suite(const QString& fichier, qint64 debut) {
    // The file is opened without text translation, as debut counts bytes. A file that cannot be
    // opened or positioned gives an empty preview, not a message.
    QFile programme(fichier);
    if (!programme.open(QIODevice::ReadOnly) || !programme.seek(debut))
        return {};
    // readLine keeps each line's break, so the pieces join up as they stand, and Latin-1 makes one
    // character of each byte whatever its value.
    QString suite;
    for (int n = 0; n < kLignesSuite && !programme.atEnd(); ++n)
        suite += QString::fromLatin1(programme.readLine());
    // The ellipsis says the program goes on: with 12 lines left from debut there is none, with 13
    // the twelfth is followed by it.
    if (!programme.atEnd())
        suite += QString::fromUtf8("…\n");
    return suite;
}

// A read-only pane owned by parent. Lines are not wrapped, so one row on screen is one line of the
// program.
QPlainTextEdit* Zone(const QString& nom, const QString& texte, QWidget* parent) {
    auto* zone = new QPlainTextEdit(texte, parent);
    zone->setObjectName(nom);
    zone->setReadOnly(true);
    zone->setLineWrapMode(QPlainTextEdit::NoWrap);
    zone->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return zone;
}

} // namespace

// The window owns this object as its QObject parent. texte is kept by reference and must outlive
// it.
TRepriseEditeur::TRepriseEditeur(TLangue langue, platform::TRichEdit& texte, QMenu& menu,
                                 QWidget* fenetre, std::function<QString()> fichier)
    : QObject(fenetre), Langue(std::move(langue)), Texte(texte), Fenetre(fenetre),
      Fichier(std::move(fichier)) {
    menu.addSeparator();
    ActionIci = menu.addAction(QString());
    ActionIci->setObjectName("RepriseIci");
    ActionOutil = menu.addAction(QString());
    ActionOutil->setObjectName("RepriseOutil");
    connect(ActionIci, &QAction::triggered, this, &TRepriseEditeur::DepuisIci);
    connect(ActionOutil, &QAction::triggered, this, &TRepriseEditeur::DepuisOutil);
    // On a right click too, where the caret's block is in sight.
    auto* separation = new QAction(&Texte);
    separation->setSeparator(true);
    // These are the menu's own two actions, not copies, so one caption and one connection serve
    // both places. Only the separator is new, and the text owns it.
    Texte.addActions({separation, ActionIci, ActionOutil});
    // The actions were made with empty captions, and Traduire needs both to exist, so it comes
    // last.
    Traduire(Langue.Anglais());
}

void TRepriseEditeur::SetProfil(std::function<const TProfil*()> profil) {
    ProfilLigne = std::move(profil);
}

void TRepriseEditeur::SetEnvoi(TEnvoiReprise envoi) {
    Envoi = std::move(envoi);
}

void TRepriseEditeur::Traduire(bool english) {
    const std::array<TCaption, 2> captions = {{
        {ActionIci, "text", "&Reprendre l'envoi ici", "Send from &here"},
        {ActionOutil, "text", "À partir de l'&outil…", "From &tool…"},
    }};
    WriteCaptions(captions, english);
}

// The caret's line is the block's: the reader numbers the blocks by the line they start on.
void TRepriseEditeur::DepuisIci() {
    const qint64 ligne = Texte.Buffer().Position(Texte.SelStart()).Line + 1;
    const QString fichier = Fichier();
    if (fichier.isEmpty())
        return;
    // The number is made here and is at least 1, not typed by the operator, so the result is used
    // without the test DepuisOutil makes.
    Proposer(fichier, *TPointReprise::Ligne(QString::number(ligne)));
}

void TRepriseEditeur::DepuisOutil() {
    QInputDialog question(Fenetre);
    question.setObjectName("OutilReprise");
    question.setWindowTitle(Langue.Texte("Reprise à partir d'un outil", "Restart from a tool"));
    question.setLabelText(Langue.Texte("Outil (T5, ou T5:2 pour son deuxième appel) :",
                                       "Tool (T5, or T5:2 for its second call):"));
    question.setOkButtonText(Langue.Texte("&Aperçu", "&Preview"));
    question.setCancelButtonText(Langue.Texte("&Annuler", "&Cancel"));
    if (question.exec() != QDialog::Accepted)
        return;
    // The answer is parsed before Fichier() is called, so a mistyped tool is reported without the
    // operator being asked to save first. The command then ends and has to be given again.
    const std::optional<TPointReprise> point = TPointReprise::Outil(question.textValue());
    if (!point) {
        platform::MessageBox(Fenetre,
                             Langue
                                 .Texte("« %1 » n'est pas un outil : T5, ou T5:2 pour son "
                                        "deuxième appel.",
                                        "“%1” is not a tool: T5, or T5:2 for its second call.")
                                 .arg(question.textValue()),
                             "Tarvelon", platform::Buttons::Ok);
        return;
    }
    const QString fichier = Fichier();
    if (!fichier.isEmpty())
        Proposer(fichier, *point);
}

void TRepriseEditeur::Proposer(const QString& fichier, const TPointReprise& point) {
    // The same text names the point in the preview and in the call to Envoi, so what the operator
    // reads is what gets recorded.
    const QString nomPoint = QString::fromLatin1(point.texte);
    // The state a restart rebuilds is a Fanuc-style control's: another one is told so, and the
    // preview shows nothing it could send.
    const TProfil* profil = ProfilLigne ? ProfilLigne() : nullptr;
    // With no callback or no profile this test is passed over, and the restart is worked out
    // without regard to the control.
    if (profil && !profil->reprise) {
        // An empty TReprise is enough here: under a refusal Apercu reads nothing from it. Its
        // answer is ignored, as it can only be false.
        Apercu(fichier, TReprise{}, nomPoint,
               Langue
                   .Texte("%1 ne prend pas de reprise d'ici : l'état que rétablit une "
                          "reprise est celui d'une commande de type Fanuc.",
                          "%1 takes no restart from here: the state a restart rebuilds is a "
                          "Fanuc-style control's.")
                   .arg(profil->titre));
        return;
    }
    QString erreur;
    TReprise reprise = Reprendre(
        [&]() -> std::unique_ptr<QIODevice> {
            // Each call opens the file afresh and hands the device over to the caller. On failure
            // it returns null and leaves the system's reason in erreur, which is read once
            // Reprendre is back.
            auto source = std::make_unique<QFile>(fichier);
            if (!source->open(QIODevice::ReadOnly))
                erreur = source->errorString();
            return source->isOpen() ? std::move(source) : nullptr;
        },
        point);
    QString refus;
    // The file's own error comes first: when the file could not be opened, that says more than a
    // refusal drawn from having no program to read.
    if (!erreur.isEmpty())
        refus =
            Langue.Texte("Impossible de lire %1 : %2", "Cannot read %1: %2").arg(fichier, erreur);
    else if (!reprise.refus.isEmpty())
        refus =
            Langue.Texte("Pas de reprise possible en %1 : %2", "No restart can be made at %1: %2")
                .arg(nomPoint, reprise.refus);
    // Envoi is tested after the preview, so without one the operator can still look at the
    // restart. Calling an empty std::function would throw.
    if (!Apercu(fichier, reprise, nomPoint, refus) || !Envoi)
        return;
    // The signal waits for Envoi to report a start; after a failed start the editor stays as it
    // was.
    if (Envoi(fichier, reprise.preambule, reprise.debut, nomPoint))
        emit envoye();
}

bool TRepriseEditeur::Apercu(const QString& fichier, const TReprise& reprise, const QString& point,
                             const QString& refus) {
    QDialog apercu(Fenetre);
    apercu.setObjectName("ApercuReprise");
    apercu.setWindowTitle(Langue.Texte("Reprise de l'envoi", "Restart of the send"));
    auto* disposition = new QVBoxLayout(&apercu);
    const QString nom = QFileInfo(fichier).fileName();
    // The line number appears only when there is no refusal, since reprise may be empty otherwise.
    auto* titre = new QLabel(
        refus.isEmpty() ? Langue
                              .Texte("%1 repris en %2, au bloc de la ligne %3.",
                                     "%1 restarted at %2, at the block of line %3.")
                              .arg(nom, point)
                              .arg(reprise.ligne)
                        : Langue.Texte("%1 repris en %2.", "%1 restarted at %2.").arg(nom, point),
        &apercu);
    titre->setObjectName("PointReprise");
    disposition->addWidget(titre);
    // Stays null under a refusal, which the return value relies on.
    QPushButton* envoyer = nullptr;
    auto* boutons = new QDialogButtonBox(&apercu);
    if (refus.isEmpty()) {
        disposition->addWidget(
            new QLabel(Langue.Texte("Envoyé d'abord, pour rétablir l'état de la machine :",
                                    "Sent first, to rebuild the machine's state:"),
                       &apercu));
        disposition->addWidget(
            Zone("PreambuleReprise", QString::fromLatin1(reprise.preambule), &apercu));
        disposition->addWidget(
            new QLabel(Langue.Texte("Puis le programme à partir du bloc de reprise :",
                                    "Then the program from the restart block:"),
                       &apercu));
        // Read back from the file at the restart offset, not from the editor, so the preview shows
        // what is on disk.
        disposition->addWidget(Zone("SuiteReprise", Suite(fichier, reprise.debut), &apercu));
        envoyer =
            boutons->addButton(Langue.Texte("&Envoyer", "&Send"), QDialogButtonBox::AcceptRole);
        envoyer->setObjectName("EnvoyerReprise");
        // Push buttons in a QDialog are auto-default: with Send focused by Tab, Enter would press
        // it. With this off, Enter goes to the default button, Cancel, even then.
        envoyer->setAutoDefault(false);
    } else {
        auto* raison = new QLabel(refus, &apercu);
        raison->setObjectName("RefusReprise");
        raison->setWordWrap(true);
        raison->setStyleSheet("color: red;");
        disposition->addWidget(raison);
    }
    QPushButton* annuler =
        boutons->addButton(Langue.Texte("&Annuler", "&Cancel"), QDialogButtonBox::RejectRole);
    annuler->setObjectName("AnnulerReprise");
    // Enter alone must not start a program in the middle: the operator presses Send.
    annuler->setDefault(true);
    annuler->setFocus();
    connect(boutons, &QDialogButtonBox::accepted, &apercu, &QDialog::accept);
    connect(boutons, &QDialogButtonBox::rejected, &apercu, &QDialog::reject);
    disposition->addWidget(boutons);
    apercu.resize(640, 480);
    // Blocks until the dialog closes. Acceptance counts only if a Send button was there to give
    // it.
    return apercu.exec() == QDialog::Accepted && envoyer;
}
