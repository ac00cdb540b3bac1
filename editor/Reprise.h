#pragma once

#include "lang/LanguageRule.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;
struct TPointReprise;
struct TProfil;
struct TReprise;

namespace platform {
class TRichEdit;
}

// How the window sends a restart over its line: the program's file, the bytes that rebuild the
// machine's state, the offset of the restart block in the file, and the point as the journal
// records it (LINE 812, T5). True once the send has started; otherwise the window has said why.
using TEnvoiReprise = std::function<bool(const QString& fichier, const QByteArray& preambule,
                                         qint64 debut, const QString& point)>;

// The editor's restart of a drip-feed: "Send from here" restarts the program at the caret's
// block, "From tool…" at the change to a tool it asks for. Both show what would be sent (the
// preamble with what each line restores, the first lines of the program from the restart
// block) or why no restart can be made, and send only on the operator's word.
class TRepriseEditeur : public QObject {
    Q_OBJECT

public:
    // The actions go at the end of menu and of the text's context menu. fichier() gives the file
    // the restart is read from, once the text is saved there; "" when it is not.
    TRepriseEditeur(TLangue langue, platform::TRichEdit& texte, QMenu& menu, QWidget* fenetre,
                    std::function<QString()> fichier);

    // The control the restart is for: the line's, read at each restart.
    void SetProfil(std::function<const TProfil*()> profil);
    void SetEnvoi(TEnvoiReprise envoi);

    void DepuisIci();
    void DepuisOutil();
    void Traduire(bool english);

signals:
    // A restart has started on the line.
    void envoye();

private:
    void Proposer(const QString& fichier, const TPointReprise& point);
    // The preview: Send or Cancel, or only Cancel under a refusal. True when the operator sends.
    bool Apercu(const QString& fichier, const TReprise& reprise, const QString& point,
                const QString& refus);

    TLangue Langue;
    platform::TRichEdit& Texte;
    QWidget* Fenetre;
    std::function<QString()> Fichier;
    std::function<const TProfil*()> ProfilLigne;
    TEnvoiReprise Envoi;

    QAction* ActionIci = nullptr;
    QAction* ActionOutil = nullptr;
};
