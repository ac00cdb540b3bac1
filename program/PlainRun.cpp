#include "program/PlainRun.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kLigneMax = 64; // bytes of a plain block: at most 32 words, as Survoler() takes

// What a byte is in a plain block.
enum : uchar {
    kLettre = 1,
    kChiffre = 2, // a digit or a point
    kSigne = 4,
    kBlanc = 8,
    kFin = 16,
    kAvance = 32, // 'F', also a letter
};

constexpr std::array<uchar, 256> Classes() {
    std::array<uchar, 256> classes{};
    for (const char c : {'N', 'X', 'Y', 'Z', 'I', 'J', 'K', 'R'})
        classes[uchar(c)] = kLettre;
    classes['F'] = kLettre | kAvance;
    for (char c = '0'; c <= '9'; ++c)
        classes[uchar(c)] = kChiffre;
    classes['.'] = kChiffre;
    classes['+'] = classes['-'] = kSigne;
    classes[' '] = kBlanc;
    classes['\n'] = kFin;
    return classes;
}
constexpr std::array<uchar, 256> kClasses = Classes();

// The classes of 64 bytes, a bit per byte. A byte of no class is marked both a letter and a
// sign, which no place in a plain block allows: after a letter it is a second letter, elsewhere
// a sign not after one. candidats: where the first two and the last digits of the N sought
// stand at their distances. Left uninitialised: a classification sets every field.
struct TMasques {
    quint64 lettres;
    quint64 chiffres;
    quint64 signes;
    quint64 fins;
    quint64 avances;
    quint64 candidats;
    int lignes;   // the LFs
    int nAvances; // the F
};

// The N sought, as the classification looks for it.
struct TCherche {
    bool actif = false;
    char premier = 0;
    char second = 0;
    char dernier = 0;
    qsizetype ecart = 0; // from its first digit to its last
};

// The bytes read past a block of 64: the last digit of an N of up to 19 digits.
constexpr qsizetype kMarge = 64 + 32;
// Blocks of 64 bytes classified at once.
constexpr int kLot = 32;

// Classifies blocs blocks of 64 bytes from p, each with kMarge - 64 bytes readable after it.
using TClasser = void (*)(const char* p, int blocs, const TCherche& cherche, TMasques* m);

void ClasserOctets(const char* p, int blocs, const TCherche& cherche, TMasques* masques) {
    for (int b = 0; b < blocs; ++b, p += 64) {
        TMasques& m = masques[b];
        m = {};
        for (int i = 0; i < 64; ++i) {
            uchar c = kClasses[uchar(p[i])];
            c = c ? c : kLettre | kSigne;
            const quint64 bit = quint64(1) << i;
            m.lettres |= c & kLettre ? bit : 0;
            m.chiffres |= c & kChiffre ? bit : 0;
            m.signes |= c & kSigne ? bit : 0;
            m.fins |= c & kFin ? bit : 0;
            m.lignes += c & kFin ? 1 : 0;
            m.nAvances += c & kAvance ? 1 : 0;
            m.avances |= c & kAvance ? bit : 0;
            if (cherche.actif && p[i] == cherche.premier &&
                p[i + (cherche.ecart > 0)] == cherche.second &&
                p[i + cherche.ecart] == cherche.dernier)
                m.candidats |= bit;
        }
    }
}

#if defined(__SSE2__)
// Bytes between bas and haut, both included.
inline __m128i Entre(__m128i v, char bas, char haut) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(bas));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(char(haut - bas))), d);
}

inline quint64 Bits(__m128i v, int i) {
    return quint64(unsigned(_mm_movemask_epi8(v))) << (16 * i);
}

void ClasserSse2(const char* p, int blocs, const TCherche& cherche, TMasques* masques) {
    const __m128i premier = _mm_set1_epi8(cherche.premier);
    const __m128i second = _mm_set1_epi8(cherche.second);
    const __m128i dernier = _mm_set1_epi8(cherche.dernier);
    for (int b = 0; b < blocs; ++b, p += 64) {
        TMasques m{};
        __m128i lignes = _mm_setzero_si128();
        __m128i nAvances = _mm_setzero_si128();
        for (int i = 0; i < 4; ++i) {
            const char* q = p + 16 * i;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i fin = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
            const __m128i blanc = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
            const __m128i chiffre =
                _mm_or_si128(Entre(v, '0', '9'), _mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
            __m128i signe = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
            const __m128i avance = _mm_cmpeq_epi8(v, _mm_set1_epi8('F'));
            __m128i lettre = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(avance, _mm_cmpeq_epi8(v, _mm_set1_epi8('N'))),
                             _mm_cmpeq_epi8(v, _mm_set1_epi8('R'))),
                _mm_or_si128(Entre(v, 'I', 'K'), Entre(v, 'X', 'Z')));
            const __m128i autre =
                _mm_andnot_si128(_mm_or_si128(_mm_or_si128(lettre, chiffre),
                                              _mm_or_si128(_mm_or_si128(signe, blanc), fin)),
                                 _mm_set1_epi8(-1));
            lettre = _mm_or_si128(lettre, autre);
            signe = _mm_or_si128(signe, autre);
            m.lettres |= Bits(lettre, i);
            m.chiffres |= Bits(chiffre, i);
            m.signes |= Bits(signe, i);
            m.fins |= Bits(fin, i);
            lignes = _mm_sub_epi8(lignes, fin);
            nAvances = _mm_sub_epi8(nAvances, avance);
            m.avances |= Bits(avance, i);
            if (cherche.actif) {
                const __m128i u =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + (cherche.ecart > 0)));
                const __m128i w =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + cherche.ecart));
                m.candidats |= Bits(_mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v, premier),
                                                                _mm_cmpeq_epi8(u, second)),
                                                  _mm_cmpeq_epi8(w, dernier)),
                                    i);
            }
        }
        const __m128i somme = _mm_sad_epu8(lignes, _mm_setzero_si128());
        m.lignes = _mm_cvtsi128_si32(somme) + _mm_extract_epi16(somme, 4);
        const __m128i sommeAvances = _mm_sad_epu8(nAvances, _mm_setzero_si128());
        m.nAvances = _mm_cvtsi128_si32(sommeAvances) + _mm_extract_epi16(sommeAvances, 4);
        masques[b] = m;
    }
}
#endif

#if defined(__x86_64__)
// The same 32 bytes at a time, where the processor can.
__attribute__((target("avx2"))) inline __m256i Entre256(__m256i v, char bas, char haut) {
    const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8(bas));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(char(haut - bas))), d);
}

__attribute__((target("avx2"))) inline quint64 Bits256(__m256i v, int i) {
    return quint64(unsigned(_mm256_movemask_epi8(v))) << (32 * i);
}

__attribute__((target("avx2,popcnt"))) void
ClasserAvx2(const char* p, int blocs, const TCherche& cherche, TMasques* masques) {
    const __m256i premier = _mm256_set1_epi8(cherche.premier);
    const __m256i second = _mm256_set1_epi8(cherche.second);
    const __m256i dernier = _mm256_set1_epi8(cherche.dernier);
    for (int b = 0; b < blocs; ++b, p += 64) {
        TMasques m{};
        for (int i = 0; i < 2; ++i) {
            const char* q = p + 32 * i;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
            const __m256i fin = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
            const __m256i blanc = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
            const __m256i chiffre =
                _mm256_or_si256(Entre256(v, '0', '9'), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('.')));
            __m256i signe = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('+')),
                                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')));
            const __m256i avance = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('F'));
            __m256i lettre = _mm256_or_si256(
                _mm256_or_si256(
                    _mm256_or_si256(avance, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('N'))),
                    _mm256_cmpeq_epi8(v, _mm256_set1_epi8('R'))),
                _mm256_or_si256(Entre256(v, 'I', 'K'), Entre256(v, 'X', 'Z')));
            const __m256i autre = _mm256_andnot_si256(
                _mm256_or_si256(_mm256_or_si256(lettre, chiffre),
                                _mm256_or_si256(_mm256_or_si256(signe, blanc), fin)),
                _mm256_set1_epi8(-1));
            lettre = _mm256_or_si256(lettre, autre);
            signe = _mm256_or_si256(signe, autre);
            m.lettres |= Bits256(lettre, i);
            m.chiffres |= Bits256(chiffre, i);
            m.signes |= Bits256(signe, i);
            m.fins |= Bits256(fin, i);
            m.avances |= Bits256(avance, i);
            if (cherche.actif) {
                const __m256i u =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + (cherche.ecart > 0)));
                const __m256i w =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + cherche.ecart));
                m.candidats |=
                    Bits256(_mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v, premier),
                                                              _mm256_cmpeq_epi8(u, second)),
                                             _mm256_cmpeq_epi8(w, dernier)),
                            i);
            }
        }
        m.lignes = __builtin_popcountll(m.fins);
        m.nAvances = __builtin_popcountll(m.avances);
        masques[b] = m;
    }
}
#endif

TClasser Classeur([[maybe_unused]] TClassement classement) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (classement == TClassement::Large && avx2)
        return ClasserAvx2;
#endif
#if defined(__SSE2__)
    if (classement != TClassement::Octets)
        return ClasserSse2;
#endif
    return ClasserOctets;
}

// The bits set: without the processor's own instruction, which x86-64's baseline lacks, the
// library's is a call.
inline int Compte(quint64 x) {
#if defined(__POPCNT__)
    return __builtin_popcountll(x);
#else
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return int((x * 0x0101010101010101) >> 56);
#endif
}

// The bits below bit i.
inline quint64 Sous(qsizetype i) {
    return i >= 64 ? ~quint64(0) : i <= 0 ? 0 : (quint64(1) << i) - 1;
}

// The end of the word whose letter is at s[i]: past its sign and its digits.
qsizetype FinMot(const char* s, qsizetype i) {
    ++i;
    while (kClasses[uchar(s[i])] & (kChiffre | kSigne))
        ++i;
    return i;
}

// Whether the digits of numero at s[q] may be the N of their block: an N, perhaps a '+' and
// zeros before them, no digit after. Only a filter: the block is matched as any other is.
bool Candidat(const char* s, qsizetype n, qsizetype q, QByteArrayView numero) {
    const qsizetype k = numero.size();
    if (q == 0 || (s[q - 1] != 'N' && s[q - 1] != '0' && s[q - 1] != '+') || q + k > n ||
        std::memcmp(s + q, numero.data(), size_t(k)) != 0 ||
        (q + k < n && s[q + k] >= '0' && s[q + k] <= '9'))
        return false;
    qsizetype r = q - 1;
    while (r >= 0 && s[r] == '0')
        --r;
    if (r >= 0 && s[r] == '+')
        --r;
    return r >= 0 && s[r] == 'N';
}

// The F that ends the run so far, and the block where its run of the same F starts.
struct TAvance {
    qsizetype debut = -1; // of its letter; -1: no F yet
    qsizetype longueur = 0;
    qint64 bloc = 0;
    quint64 tete = 0;   // its first eight bytes, those of the word only
    quint64 masque = 0; // the bits of those bytes
};

// Whether the F word at s[q] is the same as the one at s[a.debut]. The text's last byte is an
// LF: a word shorter than a.longueur ends before it.
inline bool MemeAvance(const char* s, qsizetype n, qsizetype q, const TAvance& a) {
    if (q + a.longueur >= n || kClasses[uchar(s[q + a.longueur])] & (kChiffre | kSigne))
        return false;
    if (a.longueur <= 8 && q + 8 <= n) {
        quint64 x = 0;
        std::memcpy(&x, s + q, 8);
        return (x & a.masque) == a.tete;
    }
    return std::memcmp(s + q, s + a.debut, size_t(a.longueur)) == 0;
}

// Nothing when the F word at s[q] is the same as a's, of at most eight bytes; s holds eight
// bytes from q on.
inline quint64 Ecart(const char* s, qsizetype q, const TAvance& a) {
    quint64 x = 0;
    std::memcpy(&x, s + q, 8);
    return ((x & a.masque) ^ a.tete) | (kClasses[uchar(s[q + a.longueur])] & (kChiffre | kSigne));
}

} // namespace

bool SeriesRentables() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

TSerie LireSerie(QByteArrayView texte, QByteArrayView numero, qint64 blocsMax, qint64 premiereLigne,
                 TClassement classement) {
    TSerie serie;
    const char* const s = texte.data();
    const qsizetype n = texte.size();
    if (n == 0 || blocsMax == 0)
        return serie;
    Q_ASSERT(s[n - 1] == '\n');
    const TClasser classer = Classeur(classement);
    TCherche cherche;
    if (!numero.isEmpty())
        cherche = {true, numero.front(), numero[qMin<qsizetype>(1, numero.size() - 1)],
                   numero.back(), numero.size() - 1};
    // What the previous 64 bytes pass on: their last byte's classes and, for the numbers of
    // sixteen characters, the runs of digits and signs that reach their end.
    quint64 avantLettre = 0, avantSigne = 0, avantMot = 0;
    quint64 avant1 = 0, avant2 = 0, avant4 = 0, avant8 = 0;
    qsizetype derniereFin = -1; // the last LF of the run so far
    qint64 blocs = 0;
    qsizetype arret = -1; // where the run stops, once found
    TAvance avance;
    TAvance precedente; // the F before avance's run of the same F, when the run holds one
    std::array<TMasques, kLot> lot;
    std::array<qint64, kLot> blocsAvant; // the lines before each block of the batch
    // The F words not read yet, in order: those of the line the previous batch ended in, then
    // those of this batch. A feed is read once its line is known to be the run's.
    std::array<qsizetype, 64 * kLot + 64 + 8> avances;
    int nAvances = 0;
    qint64 blocsReportes = 0; // the lines before those of the previous batch
    // A run may stop at its first block: the batches grow from one block.
    int taille = 1;
    for (qsizetype debutLot = 0; arret < 0 && debutLot < n; taille = std::min(2 * taille, kLot)) {
        int classes = int(std::min<qsizetype>(taille, (n - debutLot - (kMarge - 64)) / 64));
        if (classes > 0) {
            classer(s + debutLot, classes, cherche, lot.data());
        } else {
            // The end of the text, padded with bytes no block holds: the run stops there.
            char fin[kMarge + 64] = {};
            std::memcpy(fin, s + debutLot, size_t(n - debutLot));
            ClasserOctets(fin, 1, cherche, lot.data());
            lot[0].candidats &= Sous(n - debutLot);
            classes = 1;
        }
        // Puts the F words of a block in the list: eight written at once, the count kept.
        const auto ajouter = [&](qsizetype pos, quint64 f, int compte) {
            qsizetype* sortie = avances.data() + nAvances;
            for (int j = 0; j < 8; ++j, f &= f - 1)
                sortie[j] = pos + __builtin_ctzll(f | quint64(1) << 63);
            for (int j = 8; f; ++j, f &= f - 1)
                sortie[j] = pos + __builtin_ctzll(f);
            nAvances += compte;
        };
        for (int b = 0; b < classes; ++b) {
            const qsizetype pos = debutLot + 64 * b;
            const TMasques& m = lot[size_t(b)];
            blocsAvant[size_t(b)] = blocs;
            const quint64 mot = m.lettres | m.chiffres | m.signes;
            const quint64 pL = m.lettres << 1 | avantLettre;
            const quint64 pS = m.signes << 1 | avantSigne;
            const quint64 pMot = mot << 1 | avantMot;
            avantLettre = m.lettres >> 63;
            avantSigne = m.signes >> 63;
            avantMot = mot >> 63;
            // A letter after a letter, a sign not after a letter or not before a digit, a
            // digit not inside a word.
            quint64 refus =
                (m.lettres & pL) | (m.signes & ~pL) | (pS & ~m.chiffres) | (m.chiffres & ~pMot);
            // A number of sixteen characters or more: its value is read otherwise.
            const quint64 nombre = m.chiffres | m.signes;
            const quint64 r2 = nombre & (nombre << 1 | avant1 >> 63);
            const quint64 r4 = r2 & (r2 << 2 | avant2 >> 62);
            const quint64 r8 = r4 & (r4 << 4 | avant4 >> 60);
            refus |= r8 & (r8 << 8 | avant8 >> 56);
            avant1 = nombre;
            avant2 = r2;
            avant4 = r4;
            avant8 = r8;
            const qsizetype premiereFin = m.fins ? pos + __builtin_ctzll(m.fins) : pos + 64;
            const bool longue = premiereFin - (derniereFin + 1) > kLigneMax;
            if (Q_LIKELY(!(refus | m.candidats) && !longue &&
                         (blocsMax < 0 || blocs + m.lignes < blocsMax))) {
                if (m.fins)
                    derniereFin = pos + 63 - __builtin_clzll(m.fins);
                blocs += m.lignes;
                // Most blocks hold up to three F, the same as the feed in force: compared at
                // once, they change nothing and need not wait for their line.
                if (nAvances == 0 && avance.debut >= 0 && avance.longueur <= 8 && pos + 72 <= n) {
                    quint64 f = m.avances;
                    quint64 ecart = 0;
                    for (int j = 0; j < 3; ++j, f &= f - 1)
                        ecart |=
                            f ? Ecart(s, pos + __builtin_ctzll(f | quint64(1) << 63), avance) : 0;
                    if ((ecart | f) == 0)
                        continue;
                }
                ajouter(pos, m.avances, m.nAvances);
                continue;
            }

            // Where the block holding bit i starts.
            const auto debutLigne = [&](qsizetype i) {
                const quint64 avant = m.fins & Sous(i);
                return avant ? pos + 64 - __builtin_clzll(avant) : derniereFin + 1;
            };
            qsizetype stop = pos + 64;
            if (refus)
                stop = debutLigne(__builtin_ctzll(refus));
            if (longue)
                stop = derniereFin + 1;
            for (quint64 c = m.candidats & Sous(stop - pos); c; c &= c - 1) {
                const qsizetype q = pos + __builtin_ctzll(c);
                if (Candidat(s, n, q, numero)) {
                    stop = std::min(stop, debutLigne(q - pos));
                    break;
                }
            }
            if (blocsMax > 0 && blocs + m.lignes >= blocsMax) {
                quint64 f = m.fins;
                for (qint64 k = blocsMax - blocs; k > 1; --k)
                    f &= f - 1;
                stop = std::min(stop, pos + __builtin_ctzll(f) + 1);
            }
            const quint64 fins = m.fins & Sous(stop - pos);
            const quint64 avancesAvant = m.avances & Sous(stop - pos);
            ajouter(pos, avancesAvant, Compte(avancesAvant));
            blocs += Compte(fins);
            if (stop < pos + 64) {
                arret = stop;
                break;
            }
            if (fins)
                derniereFin = pos + 63 - __builtin_clzll(fins);
        }

        // The feeds of the lines known to be the run's. The block of an F is read where its
        // run of the same F starts only, which most batches, one feed throughout, never need.
        const qsizetype lues = arret >= 0 ? arret : derniereFin + 1;
        int pretes = 0;
        while (pretes < nAvances && avances[size_t(pretes)] < lues)
            ++pretes;
        const auto bloc = [&](qsizetype q) {
            if (q < debutLot)
                return blocsReportes;
            const qsizetype b = (q - debutLot) / 64;
            return blocsAvant[size_t(b)] +
                   Compte(lot[size_t(b)].fins & Sous(q - debutLot - 64 * b));
        };
        bool memes = avance.debut >= 0 && avance.longueur <= 8 && pretes > 0 &&
                     avances[size_t(pretes - 1)] + 9 <= n;
        if (memes) {
            quint64 ecart = 0;
            for (int i = 0; i < pretes; ++i)
                ecart |= Ecart(s, avances[size_t(i)], avance);
            memes = ecart == 0;
        }
        if (!memes) {
            for (int i = 0; i < pretes; ++i) {
                const qsizetype q = avances[size_t(i)];
                if (avance.debut >= 0 && MemeAvance(s, n, q, avance))
                    continue;
                precedente = avance;
                avance.debut = q;
                avance.longueur = FinMot(s, q) - q;
                avance.bloc = bloc(q);
                avance.masque = Sous(8 * avance.longueur);
                avance.tete = 0;
                std::memcpy(&avance.tete, s + q, size_t(std::min<qsizetype>(avance.longueur, 8)));
            }
        }
        // Those of the line that goes on into the next batch wait for it, unless they are the
        // same as the feed in force.
        std::copy(avances.begin() + pretes, avances.begin() + nAvances, avances.begin());
        nAvances -= pretes;
        if (avance.debut >= 0 &&
            std::all_of(avances.begin(), avances.begin() + nAvances,
                        [&](qsizetype q) { return MemeAvance(s, n, q, avance); }))
            nAvances = 0;
        blocsReportes = blocs;
        debutLot += 64 * classes;
    }
    if (arret < 0)
        arret = n;
    if (blocs == 0)
        return serie;
    serie.octets = arret;
    serie.blocs = blocs;
    TSurvol& derniers = serie.derniers;
    const auto garder = [&](qsizetype q, qint64 ligne) {
        const qsizetype fin = FinMot(s, q);
        TSurvol::Mot& mot = derniers.mots[size_t(derniers.n)];
        mot.adresse = s[q];
        mot.texte = QByteArrayView(s + q, fin - q);
        mot.valeur = mot.texte.sliced(1);
        serie.lignes[size_t(derniers.n++)] = ligne;
        derniers.lettres |= TSurvol::Bit(s[q]);
    };
    // An axis's last word is most often on the run's last line.
    for (const char axe : {'X', 'Y', 'Z'})
        if (const void* q = memrchr(s, axe, size_t(arret)))
            garder(static_cast<const char*>(q) - s, 0);
    // A feed that changes inside the run sets its line even when the run ends on the feed in
    // force before it: the F before is kept first, then the last.
    if (precedente.debut >= 0)
        garder(precedente.debut, premiereLigne + precedente.bloc);
    if (avance.debut >= 0)
        garder(avance.debut, premiereLigne + avance.bloc);
    return serie;
}
