/*
 * Checks the editor's text against a control's profile, lists the findings in a pane under the
 * text and offers corrections. Verifier hands copies of the lines and the profile to a worker
 * thread running Analyser, whose result comes back to Montrer through a queued call. Activer and
 * AllerA then take the caret from a row to its place. Generation ties these steps together: each
 * check and Effacer raise it, and a result carrying an older number is dropped. Corriger works
 * without the thread, one kind of correction at a time, and ends with a new check.
 */
#include "editor/Verification.h"

#include "editor/Correction.h"
#include "lang/Captions.h"
#include "program/Profile.h"
#include "richedit/RichEdit.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QThread>
#include <array>

namespace {

// The pane lists this many findings; past them it counts. A program of lower case throughout
// would otherwise fill it with millions of rows the operator cannot read.
constexpr size_t kConstatsMontres = 1000;

// The place a row of the pane points at.
constexpr int kLigne = Qt::UserRole;
// Qt leaves the roles from UserRole up to the application. A row without these two values points
// nowhere, and Activer ignores it.
constexpr int kColonne = Qt::UserRole + 1;

} // namespace

TVerification::TVerification(TLangue langue, platform::TRichEdit& texte, QMenuBar& menus,
                             QBoxLayout& sous, QWidget* fenetre)
    : QObject(fenetre), Langue(std::move(langue)), Texte(texte), Fenetre(fenetre) {
    Menu = new QMenu(&menus);
    Menu->setObjectName("ProgrammeMenu");
    ActionVerifier = Menu->addAction(QString());
    ActionVerifier->setObjectName("Verifier");
    ActionVerifier->setShortcut(QKeySequence(Qt::Key_F7));
    ActionCorriger = Menu->addAction(QString());
    ActionCorriger->setObjectName("Corriger");
    // The menu and its actions still have no caption here; Traduire gives them theirs at the end
    // of the constructor, once all three exist.
    menus.addMenu(Menu);
    connect(ActionVerifier, &QAction::triggered, this, &TVerification::Verifier);
    connect(ActionCorriger, &QAction::triggered, this, &TVerification::Corriger);

    Volet = new QWidget(fenetre);
    Volet->setObjectName("VoletVerification");
    auto* disposition = new QVBoxLayout(Volet);
    disposition->setContentsMargins(4, 2, 4, 2);
    disposition->setSpacing(2);
    Resume = new QLabel(Volet);
    Resume->setObjectName("ResumeVerification");
    Liste = new QListWidget(Volet);
    Liste->setObjectName("Constats");
    disposition->addWidget(Resume);
    disposition->addWidget(Liste);
    sous.addWidget(Volet);
    // The pane takes no room until the first check shows it.
    Volet->hide();
    // A click, a double click or Enter: each goes to the finding.
    connect(Liste, &QListWidget::itemClicked, this, &TVerification::Activer);
    // Some styles activate on a single click, and both signals then come for one click. That does
    // no harm: Activer only puts the caret on the same place twice.
    connect(Liste, &QListWidget::itemActivated, this, &TVerification::Activer);

    Traduire(Langue.Anglais());
}

// A check still running finishes before the window goes: it reads nothing of the window, only
// its own copy, so waiting is all there is to do.
TVerification::~TVerification() {
    // The worker uses this object as the target of its queued call, so it must end first. A result
    // posted but not yet delivered is discarded by Qt along with the object.
    if (Travail)
        Travail->wait();
}

void TVerification::SetProfil(std::function<const TProfil*()> profil) {
    ProfilLigne = std::move(profil);
}

void TVerification::Traduire(bool english) {
    const std::array<TCaption, 3> captions = {{
        {Menu, "title", "&Programme", "&Program"},
        {ActionVerifier, "text", "&Vérifier", "&Check"},
        {ActionCorriger, "text", "&Corriger", "&Fix"},
    }};
    WriteCaptions(captions, english);
}

// The line's control, else only what every control refuses.
const TProfil* TVerification::Profil() const {
    // Covers both a callback that was never set and one that returns null. The callback is asked
    // at each call, so a change of control counts from the next check or fix.
    if (const TProfil* profil = ProfilLigne ? ProfilLigne() : nullptr)
        return profil;
    return ProfilNomme(u"generic");
}

// Works on its arguments alone and touches no widget, which is what lets the worker thread run it.
TVerification::TResultat TVerification::Analyser(const std::vector<QString>& lignes,
                                                 const TProfil& profil) {
    TResultat resultat;
    // Past the limit the callback drops the finding but still returns true, so the totals in bilan
    // go on growing. With 2500 findings, 1000 are kept and Montrer can tell that 1500 more exist.
    resultat.bilan = VerifierLignes(lignes, profil, [&resultat](const TConstat& constat) {
        if (resultat.constats.size() < kConstatsMontres)
            resultat.constats.push_back(constat);
        return true;
    });
    return resultat;
}

void TVerification::Verifier() {
    const TProfil* profil = Profil();
    if (!profil)
        return;
    // The lines share their text with the editor's until it changes one: the copy costs a
    // reference per line, and the check reads it while the operator goes on typing.
    std::vector<QString> lignes = Texte.Buffer().Lines();
    // The number this check carries. Raising it here already outdates a check that is still
    // running.
    const quint64 generation = ++Generation;
    // The worker gets its own profile, because the pointer comes from the callback and nothing
    // here keeps what it points to alive or unchanged during the check.
    const TProfil copie = *profil;
    Resume->setText(Langue.Texte("Vérification pour %1…", "Checking for %1…").arg(copie.titre));
    Volet->show();
    // One check at a time: the window waits here until the previous one ends. Its result may still
    // be delivered afterwards, but with number 4 against a Generation of 5, say, it is ignored.
    if (Travail)
        Travail->wait();
    Travail = QThread::create([this, lignes = std::move(lignes), copie, generation] {
        const TResultat resultat = Analyser(lignes, copie);
        // Widgets may be used only in the window's thread, so the result is queued to it.
        // Generation is compared there too, at delivery, which also catches a change made after
        // the worker finished.
        QMetaObject::invokeMethod(
            this,
            [this, resultat, generation, titre = copie.titre] {
                if (generation == Generation)
                    Montrer(resultat, titre);
            },
            Qt::QueuedConnection);
    });
    // Connected before the start: a short check could otherwise finish before the connection
    // exists, and the thread object would not be deleted.
    connect(Travail, &QThread::finished, Travail, &QObject::deleteLater);
    Travail->start();
}

// Runs only for the latest check; one overtaken by another or by Effacer neither fills the list
// nor emits verifie.
void TVerification::Montrer(const TResultat& resultat, const QString& titre) {
    Liste->clear();
    // The read error comes before the counts, since zero errors and zero warnings after a failed
    // reading would pass for a program with nothing to report.
    if (!resultat.bilan.erreurLecture.isEmpty())
        Resume->setText(resultat.bilan.erreurLecture);
    else if (resultat.bilan.erreurs == 0 && resultat.bilan.avertissements == 0)
        Resume->setText(Langue.Texte("%1 : rien à signaler.", "%1: nothing found.").arg(titre));
    else
        Resume->setText(
            Langue
                .Texte("%1 : %2 erreur(s), %3 avertissement(s).", "%1: %2 error(s), %3 warning(s).")
                .arg(titre)
                .arg(resultat.bilan.erreurs)
                .arg(resultat.bilan.avertissements));
    const QIcon erreur = Fenetre->style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon avertissement = Fenetre->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const TConstat& constat : resultat.constats) {
        const bool estErreur = constat.gravite == TConstat::Gravite::Erreur;
        // Building the item with Liste as parent appends it and gives the list its ownership.
        auto* item =
            new QListWidgetItem(estErreur ? erreur : avertissement,
                                Langue.Texte("Ligne %1, colonne %2 : %3", "Line %1, column %2: %3")
                                    .arg(constat.ligne)
                                    .arg(constat.colonne)
                                    .arg(constat.texte),
                                Liste);
        item->setData(kLigne, constat.ligne);
        item->setData(kColonne, constat.colonne);
    }
    // The totals cover the findings that were not kept: 1200 errors and 300 warnings with 1000
    // rows make a last row of 500 more.
    const qint64 tous = resultat.bilan.erreurs + resultat.bilan.avertissements;
    if (tous > qint64(resultat.constats.size())) {
        auto* reste = new QListWidgetItem(
            Langue.Texte("… et %1 de plus", "… and %1 more").arg(tous - resultat.constats.size()),
            Liste);
        // Enabled but not selectable, and with no place stored, so a click on it leaves the caret
        // alone.
        reste->setFlags(Qt::ItemIsEnabled);
    }
    // Making a row current sends neither of the connected signals, so the caret stays where the
    // operator is typing. Enter in the list then goes to the first finding.
    if (Liste->count() > 0)
        Liste->setCurrentRow(0);
    emit verifie();
}

void TVerification::Activer(QListWidgetItem* item) {
    if (item && item->data(kLigne).isValid())
        AllerA(item->data(kLigne).toLongLong(), item->data(kColonne).toInt());
}

// Each character of the editor is one byte on the line: the byte column is the character's.
void TVerification::AllerA(qint64 ligne, int colonne) {
    const platform::TTextBuffer& texte = Texte.Buffer();
    const platform::TTextPos place =
        texte.Clamp({qsizetype(ligne) - 1, qsizetype(std::max(colonne, 1)) - 1});
    // The caret moves first, as ScrollCaret brings its new place into sight. The focus then leaves
    // the list so that typing goes to the text.
    Texte.SetSelStart(texte.Offset(place));
    Texte.ScrollCaret();
    Texte.setFocus();
}

void TVerification::Effacer() {
    // Outdates a check still running, whose result would otherwise fill the list that is being
    // emptied.
    ++Generation;
    Liste->clear();
    Resume->clear();
    Volet->hide();
}

// Each kind is offered on the text as the kinds before it left it, and taken back by one Undo.
void TVerification::Corriger() {
    const TProfil* profil = Profil();
    if (!profil || Texte.IsReadOnly())
        return;
    using Genre = TCorrection::Genre;
    // The order counts: removing one \" shortens a block by one character and can make an even
    // length odd, so the TV check's spaces come after it.
    const std::array<Genre, 5> genres = {Genre::Majuscules, Genre::Guillemets, Genre::PariteTV,
                                         Genre::PourcentDebut, Genre::PourcentFin};
    bool proposee = false;
    for (const Genre genre : genres) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const TCorrection correction = Proposer(genre, Texte.Buffer().Lines(), *profil);
        // Restored before anything else, so that each override is undone on every path and the
        // question appears with the normal cursor.
        QApplication::restoreOverrideCursor();
        if (correction.changements.empty())
            continue;
        // Set when a kind has something to offer, whatever the answer: a refused correction must
        // not lead to the closing message that there was none to make.
        proposee = true;
        QString quoi;
        switch (genre) {
        case Genre::Majuscules:
            quoi = Langue.Texte("Mettre en majuscules les lettres hors des commentaires",
                                "Put the letters outside comments in upper case");
            break;
        case Genre::Guillemets:
            quoi = Langue.Texte("Ôter les \" des commentaires", "Remove the \" from comments");
            break;
        case Genre::PariteTV:
            quoi = Langue.Texte("Ajouter une espace aux blocs de longueur impaire (contrôle TV)",
                                "Add a space to the blocks of odd length (TV check)");
            break;
        case Genre::PourcentDebut:
        case Genre::PourcentFin:
            quoi = Langue.Texte("Ajouter la ligne %", "Add the % line");
            break;
        }
        QString exemples;
        constexpr size_t kExemples = 10;
        for (size_t i = 0; i < std::min(kExemples, correction.changements.size()); ++i) {
            // At most ten changes are shown, so 13 give ten lines and a count of 3 more. Indexes
            // start at 0, lines on screen at 1.
            const TCorrection::TChangement& changement = correction.changements[i];
            // Both texts go into one arg call, so a % followed by a digit in the old text is not
            // taken for the place of the new one. An empty old text shows as ∅.
            exemples +=
                Langue.Texte("\nLigne %1 : %2 → %3", "\nLine %1: %2 → %3")
                    .arg(changement.ligne + 1)
                    .arg(changement.avant.isEmpty() ? QStringLiteral("∅") : changement.avant,
                         changement.apres);
        }
        if (correction.changements.size() > kExemples)
            exemples += Langue.Texte("\n… et %1 ligne(s) de plus", "\n… and %1 more line(s)")
                            .arg(correction.changements.size() - kExemples);
        // The examples are filled in last because they hold program text: a later arg would
        // replace any % and digit found in them.
        const QString question = Langue.Texte("%1 ? (%2 ligne(s))\n%3", "%1? (%2 line(s))\n%3")
                                     .arg(quoi)
                                     .arg(correction.changements.size())
                                     .arg(exemples);
        // Any answer but Yes leaves the text alone and moves on to the next kind.
        if (platform::MessageBox(Fenetre, question, Langue.Texte("Corriger", "Fix"),
                                 platform::Buttons::YesNo) != platform::Answer::Yes)
            continue;
        const platform::TTextBuffer& texte = Texte.Buffer();
        QString remplacement;
        for (const QString& ligne : correction.lignes)
            remplacement += ligne + '\n';
        if (correction.fin > correction.premiere) {
            remplacement.chop(1);
            const qsizetype derniere = correction.fin - 1;
            Texte.ReplaceText({correction.premiere, 0}, {derniere, texte.Line(derniere).size()},
                              remplacement);
        } else if (correction.premiere < texte.LineCount()) {
            Texte.ReplaceText({correction.premiere, 0}, {correction.premiere, 0}, remplacement);
        } else {
            // After the last line, which has no line end of its own.
            remplacement.chop(1);
            // The break moves to the front: a text ending in M30 gets \n% and ends with % on a
            // line of its own.
            Texte.ReplaceText(texte.End(), texte.End(), '\n' + remplacement);
        }
    }
    if (!proposee)
        platform::MessageBox(Fenetre,
                             Langue
                                 .Texte("Aucune correction certaine à faire pour %1.",
                                        "No certain fix to make for %1.")
                                 .arg(profil->titre),
                             Langue.Texte("Corriger", "Fix"), platform::Buttons::Ok);
    // What is left is in the pane.
    Verifier();
}
