#pragma once

#include "platform/File.h"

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

    // The file at path, whole.
    static TSource Fichier(const QString& path);
    // preambule, then the file at path from byte depuis to its end.
    static TSource Reprise(const QString& path, const QByteArray& preambule, int64_t depuis);

    QString chemin() const { return Chemin; }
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

private:
    QString Chemin;
    QByteArray Preambule;
    int64_t Depuis = 0;
    std::unique_ptr<platform::TFileHandle> Handle;
    int64_t TailleFichier = 0;
    int64_t Lus = 0; // bytes given so far, the preamble's included
};
