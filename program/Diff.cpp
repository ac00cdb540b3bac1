#include "program/Diff.h"

#include <algorithm>

namespace {

constexpr char kRouge[] = "\033[31m";
constexpr char kVert[] = "\033[32m";
constexpr char kCyan[] = "\033[36m";
constexpr char kGras[] = "\033[1m";
constexpr char kFin[] = "\033[m";

// "l,s", or "l" alone for one line, as diff writes them; an empty side
// names the line it follows.
QByteArray Etendue(int64_t debut, int64_t lignes) {
    if (lignes == 0)
        return QByteArray::number(debut - 1) + ",0";
    if (lignes == 1)
        return QByteArray::number(debut);
    return QByteArray::number(debut) + ',' + QByteArray::number(lignes);
}

} // namespace

TDiffUnifie::TDiffUnifie(FILE* out, bool couleur, int contexte)
    : Out(out), Couleur(couleur), Contexte(std::max(contexte, 0)) {}

void TDiffUnifie::entete(const QByteArray& nomA, const QByteArray& nomB) {
    ecrire(Couleur ? kGras : "", "--- " + nomA, Couleur ? kFin : "");
    ecrire(Couleur ? kGras : "", "+++ " + nomB, Couleur ? kFin : "");
}

TRecepteurEcarts TDiffUnifie::recepteur() {
    TRecepteurEcarts r;
    r.commun = [this](const TLigneLue& a, const TLigneLue& b) { commun(a, b); };
    r.retire = [this](const TLigneLue& a) { change('-', a); };
    r.ajoute = [this](const TLigneLue& b) { change('+', b); };
    return r;
}

void TDiffUnifie::commun(const TLigneLue& a, const TLigneLue& b) {
    DernierA = a.numero;
    DernierB = b.numero;
    if (Echec)
        return;
    if (!DansBloc) {
        if (Contexte == 0)
            return;
        if (qsizetype(Avant.size()) == Contexte)
            Avant.erase(Avant.begin());
        Avant.push_back({' ', a.texte, a.numero, b.numero});
        return;
    }
    Bloc.push_back({' ', a.texte, a.numero, b.numero});
    // Far enough from the last change for the next to make a hunk of its own.
    if (++Queue > 2 * Contexte)
        fermer(false);
}

void TDiffUnifie::change(char genre, const TLigneLue& ligne) {
    const int64_t a = genre == '-' ? ligne.numero : 0;
    const int64_t b = genre == '+' ? ligne.numero : 0;
    if (!DansBloc) {
        DansBloc = true;
        Bloc = std::move(Avant);
        Avant.clear();
        DebutA = !Bloc.empty() ? Bloc.front().a : a ? a : DernierA + 1;
        DebutB = !Bloc.empty() ? Bloc.front().b : b ? b : DernierB + 1;
    }
    if (a)
        DernierA = a;
    if (b)
        DernierB = b;
    Queue = 0;
    Differe = true;
    if (!Echec)
        Bloc.push_back({genre, ligne.texte, a, b});
}

void TDiffUnifie::fin(int64_t lignesA) {
    LignesA = lignesA;
    if (DansBloc)
        fermer(true);
    std::fflush(Out);
    if (std::ferror(Out))
        Echec = true;
}

void TDiffUnifie::fermer(bool finale) {
    qsizetype garde = std::min<qsizetype>(Queue, Contexte);
    // The context before: what Avant held, never more than Contexte lines.
    qsizetype avant = 0;
    while (avant < qsizetype(Bloc.size()) && Bloc[avant].genre == ' ')
        ++avant;
    qsizetype tete = avant;
    // patch takes a hunk with less context before it than after for the
    // start of the file, and one with less after for its end. Where lines
    // left out of the comparison (a % line) lie beyond, both sides get as
    // little.
    int64_t derniere = 0;
    for (const Ligne& ligne : Bloc)
        derniere = std::max(derniere, ligne.a);
    const bool auDebut = (Bloc.front().a ? Bloc.front().a : DebutA) <= 1;
    const bool aLaFin = finale && Queue < Contexte && (LignesA < 0 || derniere >= LignesA);
    if (tete < Contexte && !auDebut)
        garde = std::min(garde, tete);
    if (garde < Contexte && !aLaFin)
        tete = std::min(tete, garde);
    const qsizetype taille = qsizetype(Bloc.size()) - (Queue - garde);
    const qsizetype premier = avant - tete;
    const auto debut = [&](int64_t Ligne::*numero, int64_t sinon) {
        for (qsizetype i = premier; i < taille; ++i)
            if (Bloc[i].*numero)
                return Bloc[i].*numero;
        return premier > 0 ? Bloc[premier - 1].*numero + 1 : sinon;
    };
    int64_t lignesA = 0, lignesB = 0;
    for (qsizetype i = premier; i < taille; ++i) {
        lignesA += Bloc[i].genre != '+';
        lignesB += Bloc[i].genre != '-';
    }
    ecrire(Couleur ? kCyan : "",
           "@@ -" + Etendue(debut(&Ligne::a, DebutA), lignesA) + " +" +
               Etendue(debut(&Ligne::b, DebutB), lignesB) + " @@",
           Couleur ? kFin : "");
    for (qsizetype i = premier; i < taille && !Echec; ++i) {
        const Ligne& ligne = Bloc[i];
        const char* couleur = !Couleur || ligne.genre == ' ' ? ""
                              : ligne.genre == '-'           ? kRouge
                                                             : kVert;
        const char genre[2] = {ligne.genre, 0};
        if (*couleur)
            std::fputs(couleur, Out);
        ecrire(genre, ligne.texte, *couleur ? kFin : "");
    }
    // The last common lines may begin the next hunk.
    Avant.assign(std::make_move_iterator(Bloc.end() - std::min<qsizetype>(Queue, Contexte)),
                 std::make_move_iterator(Bloc.end()));
    Bloc.clear();
    DansBloc = false;
    Queue = 0;
}

void TDiffUnifie::ecrire(const char* debut, const QByteArray& texte, const char* finCouleur) {
    if (Echec)
        return;
    std::fputs(debut, Out);
    std::fwrite(texte.constData(), 1, size_t(texte.size()), Out);
    std::fputs(finCouleur, Out);
    if (std::fputc('\n', Out) == EOF)
        Echec = true;
}
