#include "app/MainTarvel.h"

#include "editor/Editeur.h"
#include "program/Check.h"
#include "program/Profile.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The errors the operator reads before deciding: enough to see what is wrong, few enough to fit.
constexpr int kErreursMontrees = 20;

} // namespace

// Read as the control will read it, the program goes without a question when it has no error:
// warnings alone do not stop a send. A file that cannot be read is left to the send, which says
// why it cannot open it, and goes unchecked.
bool TForm1::SendChecked(const QString& file, QString* verification, bool inEditor) {
    QString ignored;
    QString& verdict = verification ? *verification : ignored;
    verdict.clear();
    const TProfil* profil = ProfilLigne();
    if (!profil)
        return true;
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return true;
    QList<TConstat> erreurs;
    const TBilan bilan = Verifier(source, *profil, [&erreurs](const TConstat& constat) {
        if (constat.gravite == TConstat::Gravite::Erreur && erreurs.size() < kErreursMontrees)
            erreurs.append(constat);
        return true;
    });
    verdict = Verdict(bilan);
    if (!bilan.erreurLecture.isEmpty() || bilan.erreurs == 0)
        return true;

    QString liste;
    for (const TConstat& erreur : erreurs)
        liste += Texte("Ligne %1, colonne %2 : %3\n", "Line %1, column %2: %3\n")
                     .arg(erreur.ligne)
                     .arg(erreur.colonne)
                     .arg(erreur.texte);
    if (bilan.erreurs > erreurs.size())
        liste += Texte("… et %1 autres erreurs", "… and %1 more errors")
                     .arg(bilan.erreurs - erreurs.size());

    QMessageBox box(QMessageBox::Warning, "Tarvelon",
                    Texte("%1 refuserait ce programme : %2 erreur(s).\n%3",
                          "%1 would refuse this program: %2 error(s).\n%3")
                        .arg(profil->titre)
                        .arg(bilan.erreurs)
                        .arg(file),
                    QMessageBox::NoButton, this);
    box.setObjectName("VerificationEnvoi");
    box.setInformativeText(liste.trimmed());
    QPushButton* envoyer =
        box.addButton(Texte("&Envoyer quand même", "&Send anyway"), QMessageBox::AcceptRole);
    QPushButton* editer =
        inEditor ? nullptr
                 : box.addButton(Texte("&Ouvrir dans l'éditeur", "&Open in the editor"),
                                 QMessageBox::ActionRole);
    QPushButton* annuler = box.addButton(Texte("&Annuler", "&Cancel"), QMessageBox::RejectRole);
    // Enter alone must not send a program the control would stop on.
    box.setDefaultButton(annuler);
    box.setEscapeButton(annuler);
    box.exec();
    if (box.clickedButton() == envoyer)
        return true;
    if (editer && box.clickedButton() == editer)
        MainForm->ShowModal(file, erreurs.first().ligne, erreurs.first().colonne);
    return false;
}
