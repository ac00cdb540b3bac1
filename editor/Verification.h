#pragma once

#include "lang/LanguageRule.h"
#include "program/Check.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QThread;
class QWidget;
struct TProfil;

namespace platform {
class TRichEdit;
}

// The editor's check of its text against a control: Check (F7) lists what the control would
// refuse in a pane under the text, and a click or Enter on a finding puts the caret on it; Fix
// makes the corrections that leave no doubt, each shown first and each one edit to undo.
class TVerification : public QObject {
    Q_OBJECT

public:
    // The menu and the pane are added to the editor's menu bar and below its text.
    TVerification(TLangue langue, platform::TRichEdit& texte, QMenuBar& menus, QBoxLayout& sous,
                  QWidget* fenetre);
    ~TVerification() override;

    // The control the text is checked for: the line's, read at each check; none checks for
    // what every control refuses.
    void SetProfil(std::function<const TProfil*()> profil);

    // Checks a copy of the text on a thread of its own: the window stays responsive, and the
    // findings come into the pane once it is done.
    void Verifier();
    // Offers the certain corrections one kind after the other, each once shown.
    void Corriger();
    // Puts the caret on a place of the text: 1-based line, 1-based column of its bytes.
    void AllerA(qint64 ligne, int colonne);
    // A new text: the findings of the old one are gone.
    void Effacer();
    void Traduire(bool english);

signals:
    // The pane holds the findings of the check just finished.
    void verifie();

private:
    struct TResultat {
        std::vector<TConstat> constats; // the first kConstatsMontres
        TBilan bilan;
    };
    static TResultat Analyser(const std::vector<QString>& lignes, const TProfil& profil);
    const TProfil* Profil() const;
    void Montrer(const TResultat& resultat, const QString& titre);
    void Activer(QListWidgetItem* item);

    TLangue Langue;
    platform::TRichEdit& Texte;
    QWidget* Fenetre;
    std::function<const TProfil*()> ProfilLigne;

    QMenu* Menu = nullptr;
    QAction* ActionVerifier = nullptr;
    QAction* ActionCorriger = nullptr;
    QWidget* Volet = nullptr;
    QLabel* Resume = nullptr;
    QListWidget* Liste = nullptr;

    QPointer<QThread> Travail;
    quint64 Generation = 0; // a result of an older check than the last one asked is dropped
};
