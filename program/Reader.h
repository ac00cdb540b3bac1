#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

// What a word of a block is, as a control reads it.
enum class TGenreMot {
    Adresse, // a letter (or ':' for a program number) and its value: G01, X-12.5, X#100, Z[#1+2]
    Affectation, // a macro variable set: #100=#101+1 (to the end of the block or its comment)
    MotCle,      // a run of letters: IF, GOTO10, WHILE[#1LT5], DO1, END1 (macro statements)
    Isole,       // one character that starts no word: '=', '*', ',', '"' outside a comment...
};

// One word of a block. Its views point into the block's text and live as long as it does.
struct TMot {
    TGenreMot genre = TGenreMot::Adresse;
    // The letter as written (lower case stays lower case: some controls refuse it), ':' for a
    // program number in ISO's other form, '#' for an assignment; the character for an Isole.
    char lettre = 0;
    // The whole word as written, from its first character to its last, inner blanks included.
    QByteArrayView texte;
    // What follows the letter (or the keyword's letters), blanks before it left out: "01",
    // "-12.5", "#100", "[#1+2]", "100=#101+1"; empty when nothing follows.
    QByteArrayView valeur;
    // 1-based byte column of the word's first character.
    int colonne = 0;

    // The value as a number when it is one written out (digits, a sign, a point); nothing for an
    // expression, a variable or an empty value.
    std::optional<double> nombre() const;
    // The letter in upper case: the address the control acts on.
    char adresse() const { return majuscule; }
    char majuscule = 0;
};

// A comment in parentheses or after ';' to the end of the block.
struct TCommentaire {
    QByteArrayView texte; // between the parentheses, or after ';'
    int colonne = 0;      // of '(' or ';'
    bool pointVirgule = false;
    bool ferme = true; // false: a '(' the block ends without closing
};

// One block: one line of the program.
struct TBloc {
    qint64 ligne = 0; // 1-based
    qint64 debut = 0; // byte offset of the line's first byte in the source
    qint64 suite = 0; // byte offset of the next line's first byte
    // The line without its line end (LF, or CR LF). Lines longer than kLigneMax are cut there
    // and marked tronque: no control takes such a block, and the reader's memory stays flat.
    QByteArrayView texte;
    bool tronque = false;
    // A line whose first non-blank character is '%': tape start and end, or a header such as
    // Heidenhain's "%NAME G71 *" and Siemens' "%_N_NAME_MPF". Its words are not read.
    bool pourcent = false;
    // Block skip: 0 without '/', 1 for '/', n for '/n'.
    int saut = 0;
    std::vector<TMot> mots;
    std::vector<TCommentaire> commentaires;

    // The block holds no word and no comment (blank, or only blanks).
    bool vide() const;
    // The first address word with this letter (upper case), if any.
    const TMot* mot(char adresse) const {
        if (adresse < 'A' || adresse > 'Z' || mots.size() > size_t(INT16_MAX))
            return premierAutre(adresse);
        const int i = premiers[adresse - 'A'];
        return i >= 0 ? &mots[size_t(i)] : nullptr;
    }
    // Where each letter's first address word is in mots, -1 for none.
    std::array<qint16, 26> premiers;

private:
    const TMot* premierAutre(char adresse) const;
};

// The address words of a plain block as a quick scan finds them: the same words LireMots()
// gives, for a block made only of letters with numbers written out and of comments, without
// building them. A long program is mostly such blocks (moves, a feed), and a reader of its
// state needs their letters and numbers only.
struct TSurvol {
    struct Mot {
        char adresse = 0;     // upper case
        QByteArrayView texte; // as TMot::texte
        QByteArrayView valeur;
    };
    static constexpr int kMots = 32;
    std::array<Mot, kMots> mots;
    int n = 0;
    // Bit (adresse - 'A') for each address the block holds.
    quint32 lettres = 0;

    bool contient(char adresse) const { return lettres & Bit(adresse); }
    static constexpr quint32 Bit(char adresse) { return 1u << (adresse - 'A'); }
    // The first word of this address, if any.
    const Mot* mot(char adresse) const;
};

// A value written out as a number (digits, a sign, a point) read as TMot::nombre() reads it.
std::optional<double> NombreEcrit(QByteArrayView valeur);

// Reads a part program block by block as a control reads it, from any device (a file, a buffer
// of the editor's text), without holding more of it than one block and one read. Blocks and
// their views are valid until the next call to suivant() or enAvance().
class TLecteurProgramme {
public:
    static constexpr int kLigneMax = 256 * 1024;

    // ligne and debut say where source's current position stands in the whole program (a
    // reader started in the middle, at a subprogram, counts lines and offsets from there).
    explicit TLecteurProgramme(QIODevice& source, qint64 ligne = 0, qint64 debut = 0);

    // The next block; false at the end of the source or when it cannot be read (erreur() then
    // says why).
    bool suivant(TBloc& bloc);
    QString erreur() const;

    // Whether suivant() reads each block's words and comments (the default). Without them a
    // block has its text, pourcent and saut, and its mots and commentaires are empty until
    // LireMots() reads them: a caller that scans every byte of a large program itself reads
    // the words of the few blocks it needs them of.
    void setMots(bool mots);
    static void LireMots(TBloc& bloc);
    // Finds the words of a block read without them, when every word is an address with a
    // number written out (no macro, keyword, expression or character standing alone) and the
    // rest blanks and comments: false otherwise, or for a '%' line or one of more than
    // TSurvol::kMots words; LireMots() then reads it.
    static bool Survoler(const TBloc& bloc, TSurvol& survol);

    // The text from the next block to the last line end read so far, more read first when
    // little is left; empty at the end of the source or before a line longer than the buffer.
    // For a caller that takes many blocks at once (TSerie): passer() then moves past the
    // whole lines it took. The view lives until the next call to suivant() or enAvance().
    QByteArrayView enAvance();
    void passer(qsizetype octets, qint64 lignes);
    // The blocks given so far, counted from the start of the program.
    qint64 ligne() const { return ligne_; }

private:
    bool remplir();
    void sauterLigne();
    // The block's '%' and block skip; the index of the first character after them, or -1 for a
    // '%' line, which has no words.
    static qsizetype LireTete(TBloc& bloc);

    QIODevice& source_;
    QByteArray tampon_;
    QByteArray long_;      // a cut block's text, kept while the rest of its line is skipped
    qsizetype lu_ = 0;     // first byte of the buffer not yet given out
    qsizetype rempli_ = 0; // bytes in the buffer
    qint64 offset_ = 0;    // source offset of tampon_[0]
    qint64 ligne_ = 0;
    bool fin_ = false;
    bool mots_ = true;
    QString erreur_;
};
