#include "transfer/Source.h"

#include <algorithm>
#include <cstring>

TSource::~TSource() = default;
TSource::TSource(TSource&&) noexcept = default;
TSource& TSource::operator=(TSource&&) noexcept = default;

TSource TSource::Fichier(const QString& path) {
    TSource source;
    source.Chemin = path;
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
    if (!Handle->openRead(Chemin))
        return Ouverture::Erreur;
    TailleFichier = std::max<int64_t>(Handle->size(), 0);
    if (Depuis < 0 || Depuis > TailleFichier) {
        Handle->close();
        return Ouverture::HorsFichier;
    }
    return Ouverture::Ouverte;
}

int TSource::lastError() const {
    return Handle ? Handle->lastError() : 0;
}

int64_t TSource::taille() const {
    return Preambule.size() + TailleFichier - Depuis;
}

int64_t TSource::PositionFichier(int64_t donnes) const {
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
    if (read < 0)
        return count > 0 ? count : -1;
    Lus += read;
    return count + read;
}

void TSource::Fermer() {
    if (Handle)
        Handle->close();
}
