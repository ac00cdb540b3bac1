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
// a sign not after one. candidats: where the first and last digits of the N sought stand at
// their distance.
struct TMasques {
    quint64 lettres = 0;
    quint64 chiffres = 0;
    quint64 signes = 0;
    quint64 fins = 0;
    quint64 avances = 0;
    quint64 candidats = 0;
    int lignes = 0; // the LFs
};

// The N sought, as the classification looks for it.
struct TCherche {
    bool actif = false;
    char premier = 0;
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
            m.avances |= c & kAvance ? bit : 0;
            if (cherche.actif && p[i] == cherche.premier && p[i + cherche.ecart] == cherche.dernier)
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
    const __m128i dernier = _mm_set1_epi8(cherche.dernier);
    for (int b = 0; b < blocs; ++b, p += 64) {
        TMasques m;
        __m128i lignes = _mm_setzero_si128();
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
            m.avances |= Bits(avance, i);
            if (cherche.actif) {
                const __m128i w =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + cherche.ecart));
                m.candidats |=
                    Bits(_mm_and_si128(_mm_cmpeq_epi8(v, premier), _mm_cmpeq_epi8(w, dernier)), i);
            }
        }
        const __m128i somme = _mm_sad_epu8(lignes, _mm_setzero_si128());
        m.lignes = _mm_cvtsi128_si32(somme) + _mm_extract_epi16(somme, 4);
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
    const __m256i dernier = _mm256_set1_epi8(cherche.dernier);
    for (int b = 0; b < blocs; ++b, p += 64) {
        TMasques m;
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
                const __m256i w =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + cherche.ecart));
                m.candidats |= Bits256(
                    _mm256_and_si256(_mm256_cmpeq_epi8(v, premier), _mm256_cmpeq_epi8(w, dernier)),
                    i);
            }
        }
        m.lignes = __builtin_popcountll(m.fins);
        masques[b] = m;
    }
}
#endif

TClasser Classeur() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return ClasserAvx2;
#endif
#if defined(__SSE2__)
    return ClasserSse2;
#else
    return ClasserOctets;
#endif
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
    quint64 tete = 0; // its first eight bytes, those of the word only
};

// Whether the F word at s[q] is the same as the one at s[a.debut]. The text's last byte is an
// LF: a word shorter than a.longueur ends before it.
inline bool MemeAvance(const char* s, qsizetype n, qsizetype q, const TAvance& a) {
    if (q + a.longueur >= n || kClasses[uchar(s[q + a.longueur])] & (kChiffre | kSigne))
        return false;
    if (a.longueur <= 8 && q + 8 <= n) {
        quint64 x = 0;
        std::memcpy(&x, s + q, 8);
        return (x & Sous(8 * a.longueur)) == a.tete;
    }
    return std::memcmp(s + q, s + a.debut, size_t(a.longueur)) == 0;
}

} // namespace

TSerie LireSerie(QByteArrayView texte, QByteArrayView numero, qint64 blocsMax,
                 qint64 premiereLigne) {
    TSerie serie;
    const char* const s = texte.data();
    const qsizetype n = texte.size();
    if (n == 0 || blocsMax == 0)
        return serie;
    Q_ASSERT(s[n - 1] == '\n');
    // What the previous 64 bytes pass on: their last byte's classes and, for the numbers of
    // sixteen characters, the runs of digits and signs that reach their end.
    quint64 avantLettre = 0, avantSigne = 0, avantMot = 0;
    quint64 avant1 = 0, avant2 = 0, avant4 = 0, avant8 = 0;
    qsizetype derniereFin = -1; // the last LF of the run so far
    qint64 blocs = 0;
    TAvance avance;
    TAvance avanceLigne; // as it stood at derniereFin
    qsizetype arret = n;
    static const TClasser classer = Classeur();
    TCherche cherche;
    if (!numero.isEmpty())
        cherche = {true, numero.front(), numero.back(), numero.size() - 1};
    std::array<TMasques, kLot> lot;
    int suivant = 0;
    int classes = 0;
    for (qsizetype pos = 0; pos < n; pos += 64) {
        if (suivant == classes) {
            suivant = 0;
            classes = int(std::min<qsizetype>(kLot, (n - pos - (kMarge - 64)) / 64));
            if (classes > 0) {
                classer(s + pos, classes, cherche, lot.data());
            } else {
                // The end of the text, padded with bytes no block holds: the run stops there.
                char fin[kMarge + 64] = {};
                std::memcpy(fin, s + pos, size_t(n - pos));
                ClasserOctets(fin, 1, cherche, lot.data());
                lot[0].candidats &= Sous(n - pos);
                classes = 1;
            }
        }
        const TMasques& m = lot[size_t(suivant++)];
        const quint64 mot = m.lettres | m.chiffres | m.signes;
        const quint64 pL = m.lettres << 1 | avantLettre;
        const quint64 pS = m.signes << 1 | avantSigne;
        const quint64 pMot = mot << 1 | avantMot;
        avantLettre = m.lettres >> 63;
        avantSigne = m.signes >> 63;
        avantMot = mot >> 63;
        // A letter after a letter, a sign not after a letter or not before a digit, a digit
        // not inside a word.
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

        // The feeds of whole lines first: the state at the last LF is kept, for a run that
        // stops in the next block before the line that goes on there.
        const auto lireAvances = [&](quint64 bits) {
            for (; bits; bits &= bits - 1) {
                const qsizetype q = pos + __builtin_ctzll(bits);
                if (avance.debut < 0 || !MemeAvance(s, n, q, avance)) {
                    avance.debut = q;
                    avance.longueur = FinMot(s, q) - q;
                    avance.bloc = blocs + Compte(m.fins & Sous(q - pos));
                    avance.tete = 0;
                    std::memcpy(&avance.tete, s + q,
                                size_t(std::min<qsizetype>(avance.longueur, 8)));
                }
            }
        };
        const qsizetype premiereFin = m.fins ? pos + __builtin_ctzll(m.fins) : pos + 64;
        const bool longue = premiereFin - (derniereFin + 1) > kLigneMax;
        if (Q_LIKELY(!(refus | m.candidats) && !longue &&
                     (blocsMax < 0 || blocs + m.lignes < blocsMax))) {
            if (m.fins) {
                const int derniere = 63 - __builtin_clzll(m.fins);
                const quint64 complets = m.avances & (~quint64(0) >> (63 - derniere));
                lireAvances(complets);
                avanceLigne = avance;
                lireAvances(m.avances & ~complets);
                derniereFin = pos + derniere;
            } else {
                lireAvances(m.avances);
            }
            blocs += m.lignes;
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
        const qsizetype limite = std::clamp<qsizetype>(stop - pos, 0, 64);
        const quint64 fins = m.fins & Sous(limite);
        const qsizetype finBloc = fins ? pos + 63 - __builtin_clzll(fins) : -1;
        const quint64 avances = m.avances & Sous(limite);
        const quint64 complets = finBloc >= 0 ? avances & Sous(finBloc - pos + 1) : 0;
        lireAvances(complets);
        if (finBloc >= 0)
            avanceLigne = avance;
        lireAvances(avances & ~complets);
        blocs += Compte(fins);
        if (stop < pos + 64) {
            arret = stop;
            if (stop < pos)
                avance = avanceLigne;
            break;
        }
        if (finBloc >= 0)
            derniereFin = finBloc;
    }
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
    if (avance.debut >= 0)
        garder(avance.debut, premiereLigne + avance.bloc);
    return serie;
}
