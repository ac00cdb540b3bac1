#pragma once

#include "journal/Review.h"
#include "lang/LanguageRule.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <memory>

class TJournal;
struct TAcceptation;
struct TRecord;
class THistoryModel;
class THistoryProxy;

namespace Ui {
class THistory;
}

// The History window: the transfers the journal holds, newest first, sorted
// by a click on a column's header, filtered by machine and by direction; a
// double click (or Enter) on a row opens its file in the program's editor.
// It reads the journal when it opens and at Refresh, off its thread (which is
// the line's too): a database that does not answer holds up neither the
// window nor the transfers. It says it is reading meanwhile.
// A reception that differs from the version sent, not reviewed yet, is
// accepted into its machine's Programs folder or rejected from here, and the
// master it would replace locked or unlocked; the machine's service settings
// (SYSCONFDIR/tarvelon/MACHINE.INI, else a file the operator chooses) say
// where Programs is.
class THistory : public QDialog {
    Q_OBJECT

public:
    // At most this many records, the newest, are read at once.
    static constexpr int kMostShown = 10000;

    // edit opens a file in the editor and returns once it is closed.
    THistory(TLangue langue, const TJournal& journal, std::function<void(const QString&)> edit,
             QWidget* parent = nullptr);
    ~THistory() override;

    // Reads the journal, then shows the window sized to the screen; returns
    // once it has been closed.
    int ShowModal();

    // Reads the journal again, keeping the filters as they are when their
    // machine is still there; JournalLu() once it is shown.
    void BtnActualiserClick();
    // A read is under way.
    bool Lisant() const { return Lecture != Montree; }
    void FiltreChange();
    // Opens the file of the row at a proxy row in the editor.
    void EditerLigne(int row);
    // Shows the selected reception beside the version sent it was compared
    // with; enabled only for such a reception.
    void BtnComparerClick();
    // Copies the selected reception over its master once the operator
    // confirms, and says what came of it; enabled only for a reception
    // waiting for a review, as is Reject.
    void BtnAccepterClick();
    void BtnRefuserClick();
    // Locks the selected reception's master, or unlocks it when it is locked.
    void BtnVerrouillerClick();
    // The folder the machines' service settings are looked for in first.
    void setDossierReglages(const QString& folder) { DossierReglages = folder; }

    // The reviews waiting, by transfer id, and the locks in force: read off
    // the window's thread once the records are.
    struct TRevues {
        QSet<qint64> waiting;
        QList<TLock> locks;
        QString error;
    };

signals:
    // The journal's records (or why it cannot be read) are shown.
    void JournalLu();

private:
    void Lu(QList<TRecord> records, const QString& error, const TRevues& revues);
    void Retranslate();
    void FillMachines();
    void ShowCount();
    // The selected row's record; null for none.
    const TRecord* Selection() const;
    void MajBoutons();
    // The reviews read, shown: a lock on the master's path of each reception
    // of a machine whose settings are known.
    void MontrerRevues(const TRevues& revues);
    // The service settings file of machine: the one in DossierReglages, or
    // the one chosen before; else, when ask, one the operator chooses.
    QString ReglagesDe(const QString& machine, bool ask);
    // Forgets the settings chosen for machine when result says they are not
    // its service's.
    void Oublier(const QString& machine, const TAcceptation& result);
    // What came of an accept, a reject or a lock, in the operator's words.
    QString Compte(const TAcceptation& result) const;
    // The window as large as its columns want, within the screen's free area.
    void FitScreen();

    std::unique_ptr<Ui::THistory> ui;
    TLangue Langue;
    const TJournal& Journal;
    std::function<void(const QString&)> Edit;
    THistoryModel* Model = nullptr;
    THistoryProxy* Proxy = nullptr;
    // The last read asked for and the one shown: an answer to an earlier
    // Refresh is left aside.
    int Lecture = 0;
    int Montree = 0;
    QString DossierReglages;
    // The settings file chosen for each machine whose own was not found.
    QHash<QString, QString> Reglages;
};
