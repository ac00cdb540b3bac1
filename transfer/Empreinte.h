#pragma once

#include <QCryptographicHash>
#include <QString>
#include <cstdint>
#include <memory>

class QTemporaryFile;

// The SHA-256 of a transfer's bytes, taken as they pass between the file and
// the line, and for a send the copy of them for the store of programs sent:
// one pass over the transfer's own file, which is never read again by its
// name, so a file replaced meanwhile cannot lend its hash to the record.
class TEmpreinte {
public:
    TEmpreinte();
    ~TEmpreinte();
    TEmpreinte(const TEmpreinte&) = delete;
    TEmpreinte& operator=(const TEmpreinte&) = delete;

    // Starts over; the bytes are also copied into a new file of folder when
    // it is not "" (a copy that cannot be made is given up, said once on
    // standard error: the transfer goes on without it).
    void commencer(const QString& folder = QString());
    // From here on, until the next commencer, the hash leaves out the line's
    // framing codes at both ends, as a program stored without them is: DC1
    // and DC3 before the program, then one DC2; DC3 and DC4 after it.
    void sansCodesDeLigne();
    void ajouter(const char* data, int64_t count);
    // The SHA-256 in hex of the bytes added. With garder the copy becomes
    // folder/<sha256>, written once per content: one already there only has
    // its time renewed (the store's age is the last send's). Without it the
    // copy goes.
    QString terminer(bool garder);

private:
    void abandonner(const QString& why);

    void hacher(const char* data, int64_t count);

    QCryptographicHash Hash;
    // Without the framing codes: still before the program's first byte, and
    // the DC3 and DC4 seen last, which only what follows them lets in.
    bool SansCodes = false;
    bool AvantProgramme = false;
    QByteArray Retenue;
    QString Dossier;
    std::unique_ptr<QTemporaryFile> Copie;
};
