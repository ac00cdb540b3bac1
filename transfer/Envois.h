#pragma once

#include <QString>

// The store of programs sent: each distinct content once, named by its
// SHA-256 (written by the send itself, see TLink::setDossierEnvois), and for
// each machine the last version of each program number sent to it, so that
// "the version sent on Tuesday" can be read back after the master changed,
// and what a machine punches back be compared with what it was given.
class TEnvois {
public:
    explicit TEnvois(const QString& folder) : Dossier(folder) {}

    // $XDG_DATA_HOME/Tarvelon/sent, for the window and the command line.
    static QString DossierUtilisateur();
    // The service's: sent/ in its state folder ($STATE_DIRECTORY when
    // systemd sets it, else /var/lib/tarvelon).
    static QString DossierService();

    QString dossier() const { return Dossier; }
    // The copy of the content of that SHA-256; "" when the store has none.
    QString copie(const QString& sha256) const;
    // Notes sha256 as the last version of programme sent to machine; a
    // content the store does not hold is not noted. false, and *error set,
    // when the note cannot be written.
    bool noterDernier(const QString& machine, const QString& programme, const QString& sha256,
                      QString* error = nullptr) const;
    // The SHA-256 of the last version of programme sent to machine, "" for
    // none (or one whose copy has gone).
    QString dernier(const QString& machine, const QString& programme) const;
    // Drops the copies not sent for more than days, never one that is still
    // the last version of a program sent to a machine; and copies left
    // unfinished by a crash. The count dropped.
    int elaguer(int days) const;

private:
    QString Dossier;
};
