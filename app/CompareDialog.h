#pragma once

#include "lang/LanguageRule.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDialog>
#include <QList>
#include <cstdint>
#include <memory>

class QIODevice;
struct TRecord;

namespace Ui {
class TCompareDialog;
}

// The two versions of a program side by side, as the comparison of a
// reception reads them: the lines that differ with three lines of context
// each side, what was only sent on the left, what only came back on the
// right, a line changed at the control on one row. Only those regions are
// held, never the files whole; past kRangeesMax rows the rest is left out
// and said so.
class TModeleEcarts : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumeroEnvoye, Envoye, NumeroRecu, Recu, NbColonnes };
    // A row's kind, for the marks: a line both have, one only sent, one only
    // received, one changed (the sent line left, the received one right), or
    // the lines left out between two regions.
    enum class Genre { Commun, Retire, Ajoute, Change, Coupure };
    static constexpr int GenreRole = Qt::UserRole;
    static constexpr int kRangeesMax = 20000;

    explicit TModeleEcarts(TLangue langue, QObject* parent = nullptr);

    // Compares the two versions; false when one could not be read to its end.
    bool Lire(QIODevice& envoye, QIODevice& recu);
    // The rows that begin a change, in order.
    const QList<int>& debuts() const { return Debuts; }
    int64_t ajoutees() const { return Ajoutees; }
    int64_t retirees() const { return Retirees; }
    // Rows were left out past kRangeesMax.
    bool tronque() const { return Tronque; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Rangee {
        Genre genre = Genre::Commun;
        QByteArray a, b;        // each side's text
        int64_t na = 0, nb = 0; // each side's line number; 0: none on that side
    };
    void Ajouter(Rangee rangee);

    TLangue Langue;
    QList<Rangee> Rangees;
    QList<int> Debuts;
    int64_t Ajoutees = 0;
    int64_t Retirees = 0;
    bool Tronque = false;
};

// The Compare dialog of the History window, for a reception compared with a
// version sent: the version sent (from the store of programs sent) and the
// file received side by side, and Next change to go from one to the next.
class TCompareDialog : public QDialog {
    Q_OBJECT
public:
    TCompareDialog(TLangue langue, const TRecord& record, QWidget* parent = nullptr);
    ~TCompareDialog() override;

    // Goes to the next change after the current row; disabled after the last.
    void BtnSuivanteClick();

    // The copy of the version of that SHA-256 sent, from the service's store
    // or this user's; "" when neither has it.
    static QString FichierEnvoye(const QString& sha256);
    // The file that holds what the record received: the file it was stored
    // as, or once a later reception replaced it one of its numbered backups,
    // the one whose SHA-256 is the record's; "" when none is.
    static QString FichierRecu(const TRecord& record);

private:
    void Retranslate();
    void Aller(int row);
    void Suivante();

    std::unique_ptr<Ui::TCompareDialog> ui;
    TLangue Langue;
    TModeleEcarts* Modele = nullptr;
};
