/*
 * Delivers a send's bytes as one stream, a preamble held in memory and then a file from an offset,
 * with Lus counting what was handed out across both. Ouvrir comes first, as Lire and taille depend
 * on the handle and size it records. Lire advances Lus, and PositionFichier turns that count into
 * a place in the file. A hash, when attached, is fed by Lire and completed by TerminerEmpreinte,
 * which needs the handle still open and so comes before Fermer.
 */
#include "transfer/Source.h"

#include <algorithm>
#include <cstring>

TSource::~TSource() = default;
TSource::TSource(TSource&&) noexcept = default;
TSource& TSource::operator=(TSource&&) noexcept = default;

TSource TSource::Fichier(const QString& path, int fd) {
    TSource source;
    source.Chemin = path;
    source.Fd = fd;
    return source;
}

TSource TSource::Reprise(const QString& path, const QByteArray& preambule, int64_t depuis) {
    TSource source;
    source.Chemin = path;
    source.Preambule = preambule;
    source.Depuis = depuis;
    return source;
}

TSource::Ouverture TSource::Ouvrir() {
    Handle = std::make_unique<platform::TFileHandle>();
    Lus = 0;
    if (!Handle->openRead(ouvrable()))
        return Ouverture::Erreur;
    TailleFichier = std::max<int64_t>(Handle->size(), 0);
    // An offset equal to the size is accepted: the source then gives its preamble alone.
    if (Depuis < 0 || Depuis > TailleFichier) {
        Handle->close();
        return Ouverture::HorsFichier;
    }
    return Ouverture::Ouverte;
}

QString TSource::ouvrable() const {
    return Fd >= 0 ? platform::OpenFilePath(Fd) : Chemin;
}

int TSource::lastError() const {
    return Handle ? Handle->lastError() : 0;
}

int64_t TSource::taille() const {
    return Preambule.size() + TailleFichier - Depuis;
}

int64_t TSource::PositionFichier(int64_t donnes) const {
    // With a preamble of 10 bytes and an offset of 100, 4 bytes given still stand at 100, and 25
    // stand at 115.
    return Depuis + std::max<int64_t>(donnes - Preambule.size(), 0);
}

int64_t TSource::Lire(char* buffer, int64_t max) {
    int64_t count = 0;
    if (Lus < Preambule.size()) {
        count = std::min<int64_t>(max, Preambule.size() - Lus);
        std::memcpy(buffer, Preambule.constData() + Lus, static_cast<size_t>(count));
        Lus += count;
    }
    if (count == max || !Handle || !Handle->isOpen())
        return count;
    // Read at its place, so the file is taken up at the offset whatever was
    // read before.
    const int64_t read = Handle->readAt(buffer + count, max - count, PositionFichier(Lus));
    // Preamble bytes already copied are handed over first; a failure that lasts shows as -1 on the
    // next call.
    if (read < 0)
        return count > 0 ? count : -1;
    if (Empreinte && Depuis == 0)
        Empreinte->ajouter(buffer + count, read);
    Lus += read;
    return count + read;
}

QString TSource::TerminerEmpreinte(bool garder, int64_t plafond) {
    if (!Empreinte)
        return {};
    // Goes on where Lire stopped, so the hash takes the file's bytes in order and none twice.
    int64_t position = PositionFichier(Lus);
    if (Depuis != 0 || TailleFichier - position > plafond || !Handle || !Handle->isOpen()) {
        Empreinte->terminer(false);
        return {};
    }
    char piece[8192];
    while (position < TailleFichier) {
        const int64_t read = Handle->readAt(
            piece, std::min<int64_t>(sizeof piece, TailleFichier - position), position);
        if (read < 0) {
            Empreinte->terminer(false);
            return {};
        }
        if (read == 0)
            break; // the file became shorter: what it had is what was sent
        Empreinte->ajouter(piece, read);
        position += read;
    }
    return Empreinte->terminer(garder);
}

void TSource::Fermer() {
    if (Handle)
        Handle->close();
}
