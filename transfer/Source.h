#pragma once

#include "platform/File.h"
#include "transfer/Empreinte.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

// Where a send's bytes come from: a file whole, or a restart (bytes that
// rebuild the machine's state first, then the file from an offset). A send
// opens its source when it starts and reads it forward once; its progress is
// measured in the file, so a restart starts where it takes the file up.
class TSource {
public:
    // How an opening went.
    enum class Ouverture {
        Ouverte,
        Erreur,     // the file does not open: lastError() says why
        HorsFichier // the offset is not inside the file
    };

    TSource() = default;
    ~TSource();
    TSource(TSource&&) noexcept;
    TSource& operator=(TSource&&) noexcept;
    TSource(const TSource&) = delete;
    TSource& operator=(const TSource&) = delete;

    // The file at path, whole; given fd, the file already open under that
    // descriptor, path only naming it.
    static TSource Fichier(const QString& path, int fd = -1);
    // preambule, then the file at path from byte depuis to its end.
    static TSource Reprise(const QString& path, const QByteArray& preambule, int64_t depuis);

    QString chemin() const { return Chemin; }
    // Where the file can be opened again: its path, or its descriptor's.
    QString ouvrable() const;
    int64_t depuis() const { return Depuis; }

    Ouverture Ouvrir();
    int lastError() const;
    // The file's size when it was opened.
    int64_t tailleFichier() const { return TailleFichier; }
    // Bytes the source gives: its preamble and the file from its offset.
    int64_t taille() const;
    // Where in the file the send stands once the first donnes bytes of the
    // source have gone: at the offset until the preamble is through.
    int64_t PositionFichier(int64_t donnes) const;
    // Up to max next bytes: the count, 0 at the end (the file may have become
    // shorter than it was), -1 when the file cannot be read any more.
    int64_t Lire(char* buffer, int64_t max);
    void Fermer();

    // The whole file's bytes, as they are read, go into empreinte too. A
    // restart, which reads the file from its offset only, leaves no hash.
    void setEmpreinte(TEmpreinte* empreinte) { Empreinte = empreinte; }
    // The hash of the whole file, its copy kept with garder: the rest of the
    // file is read for it when no more than plafond bytes are left, else
    // nothing is said ("").
    QString TerminerEmpreinte(bool garder, int64_t plafond);

private:
    QString Chemin;
    int Fd = -1;
    TEmpreinte* Empreinte = nullptr;
    QByteArray Preambule;
    int64_t Depuis = 0;
    std::unique_ptr<platform::TFileHandle> Handle;
    int64_t TailleFichier = 0;
    int64_t Lus = 0; // bytes given so far, the preamble's included
};
