#include "program/Reader.h"

#include <QIODevice>
#include <charconv>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// What one read asks of the source: large enough that a 100 MB program costs a hundred reads.
constexpr qsizetype kLecture = 1024 * 1024;

bool Lettre(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool Chiffre(char c) {
    return c >= '0' && c <= '9';
}

bool Blanc(char c) {
    // A CR inside a block is what a control ignores, as it ignores blanks.
    return c == ' ' || c == '\t' || c == '\r';
}

// The end of a bracketed expression starting at s[i] == '[': just past its matching ']', or the
// end of the block when it never closes (the check says so; the reader just stops there).
qsizetype FinCrochets(QByteArrayView s, qsizetype i) {
    int profondeur = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == '[')
            ++profondeur;
        else if (s[i] == ']' && --profondeur == 0)
            return i + 1;
    }
    return s.size();
}

// The end of an address's value starting at s[i]: a number, a variable (#100, #[#1+2]) or a
// bracketed expression, each with an optional sign.
qsizetype FinValeur(QByteArrayView s, qsizetype i) {
    const qsizetype n = s.size();
    const qsizetype debut = i;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i < n && s[i] == '#') {
        ++i;
        if (i < n && s[i] == '[')
            return FinCrochets(s, i);
        while (i < n && Chiffre(s[i]))
            ++i;
        return i;
    }
    if (i < n && s[i] == '[')
        return FinCrochets(s, i);
    const qsizetype chiffres = i;
    while (i < n && (Chiffre(s[i]) || s[i] == '.'))
        ++i;
    // A sign alone is no value: it is left to be read as a character of its own.
    return i == chiffres ? debut : i;
}

// The end of a run of digits and points from s[i]: the first character that is neither, or n.
// A program's bytes are mostly such runs, of every length: sixteen bytes are compared at once,
// so that where a number ends costs no mispredicted branch.
qsizetype FinChiffres(const char* s, qsizetype i, qsizetype n) {
#ifdef __SSE2__
    if (n >= 16) {
        const __m128i zero = _mm_set1_epi8('0');
        const __m128i neuf = _mm_set1_epi8(9);
        const __m128i point = _mm_set1_epi8('.');
        while (i < n) {
            // Never past the end: the last sixteen bytes are read again, those before i left out.
            const qsizetype debut = qMin(i, n - 16);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + debut));
            const __m128i d = _mm_sub_epi8(v, zero);
            const __m128i pris =
                _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, neuf), d), _mm_cmpeq_epi8(v, point));
            const unsigned autres = (~unsigned(_mm_movemask_epi8(pris)) & 0xFFFFu) >> (i - debut);
            if (autres)
                return i + __builtin_ctz(autres);
            i = debut + 16;
        }
        return n;
    }
#endif
    while (i < n && (Chiffre(s[i]) || s[i] == '.'))
        ++i;
    return i;
}

} // namespace

std::optional<double> NombreEcrit(QByteArrayView v) {
    if (v.startsWith('+'))
        v = v.sliced(1);
    if (v.isEmpty() || (!Chiffre(v.front()) && v.front() != '.' && v.front() != '-'))
        return std::nullopt;
    // Most numbers of a program are a few digits and a point: with at most 15 digits they and
    // the power of ten are exact doubles, and one division rounds as from_chars does.
    static constexpr double kPuissances[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = v.data();
    const char* const fin = p + v.size();
    const bool negatif = *p == '-';
    p += negatif;
    quint64 mantisse = 0;
    int chiffres = 0;
    int decimales = -1; // digits after the point; -1 without a point
    for (; p < fin; ++p) {
        if (Chiffre(*p)) {
            mantisse = mantisse * 10 + quint64(*p - '0');
            ++chiffres;
            decimales += decimales >= 0;
        } else if (*p == '.' && decimales < 0) {
            decimales = 0;
        } else {
            break;
        }
    }
    if (p == fin && chiffres > 0 && chiffres <= 15) {
        const double resultat = double(mantisse) / kPuissances[qMax(decimales, 0)];
        return negatif ? -resultat : resultat;
    }
    double resultat = 0;
    const auto [lu, erreur] = std::from_chars(v.data(), fin, resultat);
    if (erreur != std::errc() || lu != fin)
        return std::nullopt;
    return resultat;
}

std::optional<double> TMot::nombre() const {
    return NombreEcrit(valeur);
}

const TSurvol::Mot* TSurvol::mot(char adresse) const {
    if (!contient(adresse))
        return nullptr;
    for (int i = 0; i < n; ++i)
        if (mots[size_t(i)].adresse == adresse)
            return &mots[size_t(i)];
    return nullptr;
}

bool TBloc::vide() const {
    return !pourcent && mots.empty() && commentaires.empty();
}

const TMot* TBloc::premierAutre(char adresse) const {
    for (const TMot& m : mots)
        if (m.genre == TGenreMot::Adresse && m.adresse() == adresse)
            return &m;
    return nullptr;
}

TLecteurProgramme::TLecteurProgramme(QIODevice& source, qint64 ligne, qint64 debut)
    : source_(source), offset_(debut), ligne_(ligne) {}

QString TLecteurProgramme::erreur() const {
    return erreur_;
}

bool TLecteurProgramme::remplir() {
    if (fin_)
        return false;
    if (lu_ > 0) {
        std::memmove(tampon_.data(), tampon_.constData() + lu_, size_t(rempli_ - lu_));
        offset_ += lu_;
        rempli_ -= lu_;
        lu_ = 0;
    }
    if (tampon_.size() < kLigneMax + kLecture)
        tampon_.resize(kLigneMax + kLecture);
    const qint64 n = source_.read(tampon_.data() + rempli_, tampon_.size() - rempli_);
    if (n < 0) {
        erreur_ = source_.errorString();
        fin_ = true;
        return false;
    }
    if (n == 0)
        fin_ = true;
    rempli_ += n;
    return n > 0;
}

bool TLecteurProgramme::suivant(TBloc& bloc) {
    bloc.tronque = false;
    for (;;) {
        const char* debut = tampon_.constData() + lu_;
        const auto* lf = static_cast<const char*>(std::memchr(debut, '\n', size_t(rempli_ - lu_)));
        qsizetype longueur = 0;
        qsizetype suite = 0;
        bool sauter = false;
        if (lf) {
            longueur = lf - debut;
            suite = longueur + 1;
            if (longueur > kLigneMax) {
                longueur = kLigneMax;
                bloc.tronque = true;
            }
        } else if (rempli_ - lu_ >= kLigneMax) {
            // No control takes a block this long: give its beginning and skip the rest.
            longueur = kLigneMax;
            suite = kLigneMax;
            bloc.tronque = sauter = true;
        } else if (!remplir()) {
            if (!erreur_.isEmpty() || lu_ == rempli_)
                return false;
            longueur = suite = rempli_ - lu_; // the last line, with no line end
        } else {
            continue;
        }

        bloc.ligne = ++ligne_;
        bloc.debut = offset_ + lu_;
        qsizetype garde = longueur;
        if (!bloc.tronque && garde > 0 && debut[garde - 1] == '\r')
            --garde;
        bloc.texte = QByteArrayView(debut, garde);
        lu_ += suite;
        if (sauter) {
            // The buffer moves while the rest of the line is skipped: the block keeps a copy.
            long_ = bloc.texte.toByteArray();
            bloc.texte = long_;
            sauterLigne();
        }
        bloc.suite = offset_ + lu_;
        if (mots_) {
            LireMots(bloc);
        } else {
            bloc.mots.clear();
            bloc.commentaires.clear();
            bloc.premiers.fill(-1);
            LireTete(bloc);
        }
        return true;
    }
}

void TLecteurProgramme::sauterLigne() {
    for (;;) {
        const char* reste = tampon_.constData() + lu_;
        const auto* lf = static_cast<const char*>(std::memchr(reste, '\n', size_t(rempli_ - lu_)));
        if (lf) {
            lu_ += lf - reste + 1;
            return;
        }
        lu_ = rempli_;
        if (!remplir())
            return;
    }
}

QByteArrayView TLecteurProgramme::enAvance() {
    if (rempli_ - lu_ < kLecture / 4)
        remplir();
    const char* debut = tampon_.constData() + lu_;
    const auto* lf = static_cast<const char*>(memrchr(debut, '\n', size_t(rempli_ - lu_)));
    return lf ? QByteArrayView(debut, lf - debut + 1) : QByteArrayView();
}

void TLecteurProgramme::passer(qsizetype octets, qint64 lignes) {
    lu_ += octets;
    ligne_ += lignes;
}

void TLecteurProgramme::setMots(bool mots) {
    mots_ = mots;
}

qsizetype TLecteurProgramme::LireTete(TBloc& bloc) {
    bloc.pourcent = false;
    bloc.saut = 0;
    const QByteArrayView s = bloc.texte;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && Blanc(s[i]))
        ++i;
    if (i < n && s[i] == '%') {
        bloc.pourcent = true;
        return -1;
    }
    if (i < n && s[i] == '/') {
        ++i;
        bloc.saut = 1;
        if (i < n && s[i] >= '1' && s[i] <= '9')
            bloc.saut = s[i++] - '0';
    }
    return i;
}

void TLecteurProgramme::LireMots(TBloc& bloc) {
    bloc.mots.clear();
    bloc.commentaires.clear();
    bloc.premiers.fill(-1);
    qsizetype i = LireTete(bloc);
    if (i < 0)
        return;
    const QByteArrayView s = bloc.texte;
    const qsizetype n = s.size();
    while (i < n) {
        const char c = s[i];
        if (Blanc(c)) {
            ++i;
        } else if (c == '(') {
            const qsizetype fin = s.indexOf(')', i + 1);
            TCommentaire& commentaire = bloc.commentaires.emplace_back();
            commentaire.colonne = int(i + 1);
            commentaire.ferme = fin >= 0;
            commentaire.texte = s.sliced(i + 1, (fin >= 0 ? fin : n) - i - 1);
            i = fin >= 0 ? fin + 1 : n;
        } else if (c == ';') {
            TCommentaire& commentaire = bloc.commentaires.emplace_back();
            commentaire.colonne = int(i + 1);
            commentaire.pointVirgule = true;
            commentaire.texte = s.sliced(i + 1);
            i = n;
        } else if (c == '#') {
            // An assignment runs to the block's end or its comment.
            qsizetype fin = i + 1;
            while (fin < n && s[fin] != '(' && s[fin] != ';')
                ++fin;
            while (fin > i + 1 && Blanc(s[fin - 1]))
                --fin;
            TMot& mot = bloc.mots.emplace_back();
            mot.genre = TGenreMot::Affectation;
            mot.lettre = mot.majuscule = '#';
            mot.colonne = int(i + 1);
            mot.texte = s.sliced(i, fin - i);
            mot.valeur = s.sliced(i + 1, fin - i - 1);
            i = fin;
        } else if (Lettre(c) || c == ':') {
            qsizetype j = i + 1;
            while (Lettre(c) && j < n && Lettre(s[j]))
                ++j;
            const char majuscule = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            TMot& mot = bloc.mots.emplace_back();
            mot.lettre = c;
            mot.majuscule = majuscule;
            mot.colonne = int(i + 1);
            qsizetype v = j;
            qsizetype fin = j;
            if (j - i >= 2) {
                mot.genre = TGenreMot::MotCle;
                if (j < n && s[j] == '[') {
                    fin = FinCrochets(s, j);
                } else {
                    while (fin < n && Chiffre(s[fin]))
                        ++fin;
                }
            } else {
                mot.genre = TGenreMot::Adresse;
                while (v < n && Blanc(s[v]))
                    ++v;
                fin = FinValeur(s, v);
                if (fin == v)
                    v = fin = j; // no value: the blanks after the letter are not the word's
                // A block of more words than the index counts finds the rest by a search.
                if (majuscule != ':' && bloc.premiers[majuscule - 'A'] < 0 &&
                    bloc.mots.size() <= size_t(INT16_MAX))
                    bloc.premiers[majuscule - 'A'] = qint16(bloc.mots.size() - 1);
            }
            mot.valeur = s.sliced(v, fin - v);
            mot.texte = s.sliced(i, fin - i);
            i = fin;
        } else {
            TMot& mot = bloc.mots.emplace_back();
            mot.genre = TGenreMot::Isole;
            mot.lettre = mot.majuscule = c;
            mot.colonne = int(i + 1);
            mot.texte = s.sliced(i, 1);
            ++i;
        }
    }
}

bool TLecteurProgramme::Survoler(const TBloc& bloc, TSurvol& survol) {
    survol.n = 0;
    survol.lettres = 0;
    if (bloc.pourcent)
        return false;
    const QByteArrayView s = bloc.texte;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && Blanc(s[i]))
        ++i;
    if (i < n && s[i] == '%')
        return false;
    if (i < n && s[i] == '/') {
        ++i;
        if (i < n && s[i] >= '1' && s[i] <= '9')
            ++i;
    }
    while (i < n) {
        const char c = s[i];
        if (Blanc(c)) {
            ++i;
        } else if (c == '(') {
            const qsizetype fin = s.indexOf(')', i + 1);
            i = fin >= 0 ? fin + 1 : n;
        } else if (c == ';') {
            i = n;
        } else if (Lettre(c)) {
            // Each word ends as LireMots() ends it; anything it would read otherwise than as
            // an address and a number is left to it.
            const qsizetype j = i + 1;
            if ((j < n && Lettre(s[j])) || survol.n == TSurvol::kMots)
                return false;
            qsizetype v = j;
            while (v < n && Blanc(s[v]))
                ++v;
            qsizetype fin = v;
            if (fin < n && (s[fin] == '+' || s[fin] == '-'))
                ++fin;
            const qsizetype chiffres = fin;
            fin = FinChiffres(s.data(), fin, n);
            if (fin == chiffres)
                v = fin = j; // no number: a sign or a variable after it is read apart
            const char adresse = c >= 'a' ? char(c - 'a' + 'A') : c;
            TSurvol::Mot& mot = survol.mots[size_t(survol.n++)];
            mot.adresse = adresse;
            mot.texte = s.sliced(i, fin - i);
            mot.valeur = s.sliced(v, fin - v);
            survol.lettres |= TSurvol::Bit(adresse);
            i = fin;
        } else {
            return false;
        }
    }
    return true;
}
