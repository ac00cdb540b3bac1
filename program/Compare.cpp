#include "program/Compare.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr qsizetype kPiece = 256 * 1024;
// Lines in a row that must agree again after a stretch that differs.
constexpr int kAccord = 3;
// A stretch that differs is read on up to this, a side; past it, it is
// taken as changed whole.
constexpr qsizetype kLignesMax = 65536;
constexpr qsizetype kOctetsMax = 16 * 1024 * 1024;
// The most differences the detail of one stretch looks for (its memory grows
// as their square); beyond, what lies between its common ends is changed.
constexpr int kDetailMax = 2000;
// Where a line's key appears in a stretch, the last few: a line met at
// every other block (a blank one, M01) would make the search quadratic.
constexpr qsizetype kPositionsMax = 64;

bool Cadre(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0x00 || (u >= 0x11 && u <= 0x14) || u == 0x7f;
}

// The text of a raw line (framing codes out) and its key (spaces and tabs
// outside comments out too).
void Normaliser(const char* raw, qsizetype size, TLigneLue& ligne) {
    ligne.texte.resize(size);
    ligne.cle.resize(size);
    char* texte = ligne.texte.data();
    char* cle = ligne.cle.data();
    qsizetype t = 0, k = 0;
    bool commentaire = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = raw[i];
        if (Cadre(c))
            continue;
        texte[t++] = c;
        if (commentaire) {
            cle[k++] = c;
            commentaire = c != ')';
        } else if (c != ' ' && c != '\t') {
            cle[k++] = c;
            commentaire = c == '(';
        }
    }
    ligne.texte.resize(t);
    ligne.cle.resize(k);
}

struct Cote {
    explicit Cote(QIODevice& device) : Lecteur(device) {}
    bool lire(TLigneLue& ligne) {
        if (!Avance.empty()) {
            ligne = std::move(Avance.front());
            Avance.pop_front();
            return true;
        }
        if (!Fini && !Lecteur.suivante(ligne))
            Fini = true;
        return !Fini;
    }
    TLecteurLignes Lecteur;
    std::deque<TLigneLue> Avance; // read ahead, to be taken again
    bool Fini = false;
};

// The fewest lines removed and added between a[0..na) and b[0..nb), handed
// on in order (Myers' O(ND) walk, its steps kept for the way back).
void Detailler(const std::vector<TLigneLue>& a, qsizetype na, const std::vector<TLigneLue>& b,
               qsizetype nb, const TRecepteurEcarts& r) {
    // The common ends first: they need no search.
    qsizetype debut = 0;
    while (debut < na && debut < nb && a[debut].cle == b[debut].cle) {
        r.commun(a[debut], b[debut]);
        ++debut;
    }
    qsizetype fin = 0;
    while (fin < na - debut && fin < nb - debut && a[na - 1 - fin].cle == b[nb - 1 - fin].cle)
        ++fin;
    const int n = int(na - debut - fin), m = int(nb - debut - fin);
    // Keys as numbers: the walk compares them many times.
    QHash<QByteArray, int> numeros;
    const auto numero = [&numeros](const QByteArray& cle) {
        auto at = numeros.constFind(cle);
        if (at == numeros.cend())
            at = numeros.insert(cle, int(numeros.size()));
        return at.value();
    };
    std::vector<int> x(n), y(m);
    for (int i = 0; i < n; ++i)
        x[i] = numero(a[debut + i].cle);
    for (int j = 0; j < m; ++j)
        y[j] = numero(b[debut + j].cle);

    enum class Op : char { Commun, Retire, Ajoute };
    std::vector<Op> ops;
    const int most = std::min(n + m, kDetailMax);
    std::vector<int> v(2 * size_t(most) + 3, 0);
    const int off = most + 1;
    std::vector<std::vector<int>> etapes;
    int trouve = -1;
    for (int d = 0; d <= most && trouve < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int i = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1]
                                                                             : v[off + k - 1] + 1;
            int j = i - k;
            while (i < n && j < m && x[i] == y[j])
                ++i, ++j;
            v[off + k] = i;
            if (i >= n && j >= m)
                trouve = d;
        }
        etapes.emplace_back(v.begin() + off - d, v.begin() + off + d + 1);
    }
    if (trouve < 0) {
        // Too far apart to say line by line: all of one out, all of the other in.
        for (int i = 0; i < n; ++i)
            r.retire(a[debut + i]);
        for (int j = 0; j < m; ++j)
            r.ajoute(b[debut + j]);
    } else {
        int i = n, j = m;
        for (int d = trouve; d > 0; --d) {
            const std::vector<int>& avant = etapes[d - 1]; // k from -(d-1)
            const auto at = [&](int k) { return avant[size_t(k + d - 1)]; };
            const int k = i - j;
            const int pk = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
            const int pi = at(pk), pj = pi - pk;
            while (i > pi && j > pj) {
                ops.push_back(Op::Commun);
                --i, --j;
            }
            ops.push_back(i == pi ? Op::Ajoute : Op::Retire);
            i = pi, j = pj;
        }
        while (i > 0 && j > 0) {
            ops.push_back(Op::Commun);
            --i, --j;
        }
        i = 0, j = 0;
        for (auto op = ops.rbegin(); op != ops.rend(); ++op)
            switch (*op) {
            case Op::Commun:
                r.commun(a[debut + i++], b[debut + j++]);
                break;
            case Op::Retire:
                r.retire(a[debut + i++]);
                break;
            case Op::Ajoute:
                r.ajoute(b[debut + j++]);
                break;
            }
    }
    for (qsizetype t = fin; t > 0; --t)
        r.commun(a[na - t], b[nb - t]);
}

// A stretch that begins with la and lb, which differ: read on, a line of each
// side in turn, until kAccord lines in a row agree, then detailed; what was
// read past the agreeing lines is taken again.
void Ecart(Cote& cA, Cote& cB, TLigneLue& la, TLigneLue& lb, const TRecepteurEcarts& r) {
    std::vector<TLigneLue> bufs[2];
    QHash<QByteArray, std::vector<qsizetype>> ou[2];
    qsizetype octets[2] = {la.texte.size(), lb.texte.size()};
    ou[0][la.cle].push_back(0);
    ou[1][lb.cle].push_back(0);
    bufs[0].push_back(std::move(la));
    bufs[1].push_back(std::move(lb));
    Cote* cotes[2] = {&cA, &cB};
    qsizetype accord[2] = {-1, -1}; // where the agreeing lines begin
    const auto accordent = [&](qsizetype i, qsizetype j) {
        if (i < kAccord - 1 || j < kAccord - 1)
            return false;
        for (int t = 1; t < kAccord; ++t)
            if (bufs[0][i - t].cle != bufs[1][j - t].cle)
                return false;
        return true;
    };
    bool lu = true;
    while (lu && accord[0] < 0) {
        lu = false;
        for (int s : {1, 0}) {
            if (bufs[s].size() >= kLignesMax || octets[s] >= kOctetsMax)
                continue;
            TLigneLue ligne;
            if (!cotes[s]->lire(ligne))
                continue;
            lu = true;
            const qsizetype at = qsizetype(bufs[s].size());
            octets[s] += ligne.texte.size();
            const auto autres = ou[1 - s].constFind(ligne.cle);
            std::vector<qsizetype>& ici = ou[s][ligne.cle];
            if (ici.size() >= size_t(kPositionsMax))
                ici.erase(ici.begin());
            ici.push_back(at);
            bufs[s].push_back(std::move(ligne));
            if (autres == ou[1 - s].cend())
                continue;
            for (auto other = autres->rbegin(); other != autres->rend(); ++other) {
                const qsizetype i = s == 0 ? at : *other, j = s == 0 ? *other : at;
                if (accordent(i, j)) {
                    accord[0] = i - (kAccord - 1);
                    accord[1] = j - (kAccord - 1);
                    break;
                }
            }
            if (accord[0] >= 0)
                break;
        }
    }
    if (accord[0] < 0) {
        Detailler(bufs[0], bufs[0].size(), bufs[1], bufs[1].size(), r);
        return;
    }
    Detailler(bufs[0], accord[0], bufs[1], accord[1], r);
    for (int t = 0; t < kAccord; ++t)
        r.commun(bufs[0][accord[0] + t], bufs[1][accord[1] + t]);
    for (int s : {0, 1})
        for (qsizetype t = qsizetype(bufs[s].size()) - 1; t >= accord[s] + kAccord; --t)
            cotes[s]->Avance.push_front(std::move(bufs[s][t]));
}

} // namespace

TLecteurLignes::TLecteurLignes(QIODevice& device) : Device(device) {}

bool TLecteurLignes::remplir() {
    if (Fin)
        return false;
    Tampon.remove(0, Pos);
    Pos = 0;
    const qsizetype had = Tampon.size();
    Tampon.resize(had + kPiece);
    const qint64 read = Device.read(Tampon.data() + had, kPiece);
    Tampon.resize(had + std::max<qint64>(read, 0));
    if (read <= 0) {
        Fin = true;
        Echec = read < 0;
        return false;
    }
    return true;
}

bool TLecteurLignes::brute(TLigneLue& ligne) {
    qsizetype from = Pos;
    for (;;) {
        const char* data = Tampon.constData();
        const qsizetype size = Tampon.size();
        // A LF right after a CR that ended the last line belongs to it.
        if (CrAvant && Pos < size) {
            CrAvant = false;
            if (data[Pos] == '\n')
                from = ++Pos;
        }
        qsizetype end = from;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        if (end < size) {
            Normaliser(data + Pos, end - Pos, ligne);
            ligne.numero = ++Numero;
            if (data[end] == '\r') {
                if (end + 1 < size)
                    Pos = end + (data[end + 1] == '\n' ? 2 : 1);
                else {
                    Pos = end + 1;
                    CrAvant = true;
                }
            } else
                Pos = end + 1;
            return true;
        }
        const qsizetype scanned = end - Pos;
        if (!remplir()) {
            if (Pos >= Tampon.size())
                return false;
            // The last line, with no end.
            Normaliser(Tampon.constData() + Pos, Tampon.size() - Pos, ligne);
            ligne.numero = ++Numero;
            Pos = Tampon.size();
            return true;
        }
        from = Pos + scanned;
    }
}

bool TLecteurLignes::suivante(TLigneLue& ligne) {
    if (!Blanches.empty()) {
        ligne = std::move(Blanches.front());
        Blanches.pop_front();
        return true;
    }
    if (SuivantePrete) {
        std::swap(ligne, Suivante);
        SuivantePrete = false;
        return true;
    }
    while (brute(ligne)) {
        if (ligne.cle == "%")
            continue;
        if (ligne.cle.isEmpty()) {
            if (Contenu)
                Blanches.push_back(ligne);
            continue;
        }
        Contenu = true;
        if (Blanches.empty())
            return true;
        std::swap(Suivante, ligne);
        SuivantePrete = true;
        ligne = std::move(Blanches.front());
        Blanches.pop_front();
        return true;
    }
    // Blank lines after the last that holds something do not count.
    Blanches.clear();
    return false;
}

bool ComparerFlux(QIODevice& a, QIODevice& b, const TRecepteurEcarts& r, int64_t* lignesA) {
    Cote cA(a), cB(b);
    TLigneLue la, lb;
    for (;;) {
        const bool ha = cA.lire(la);
        const bool hb = cB.lire(lb);
        if (!ha && !hb)
            break;
        if (ha && hb && la.cle == lb.cle)
            r.commun(la, lb);
        else if (!hb)
            r.retire(la);
        else if (!ha)
            r.ajoute(lb);
        else
            Ecart(cA, cB, la, lb, r);
    }
    if (lignesA)
        *lignesA = cA.Lecteur.lignes();
    return !cA.Lecteur.echec() && !cB.Lecteur.echec();
}

QString TComparaison::texte() const {
    if (identique())
        return QString("identical");
    return QString("modified +%1 -%2").arg(ajoutees).arg(retirees);
}

TComparaison Comparer(QIODevice& envoye, QIODevice& recu) {
    TComparaison c;
    TRecepteurEcarts r;
    r.commun = [](const TLigneLue&, const TLigneLue&) {};
    r.retire = [&c](const TLigneLue&) { ++c.retirees; };
    r.ajoute = [&c](const TLigneLue&) { ++c.ajoutees; };
    c.lu = ComparerFlux(envoye, recu, r);
    return c;
}

TComparaison Comparer(const QString& envoye, const QString& recu) {
    QFile a(envoye), b(recu);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return {};
    return Comparer(a, b);
}
