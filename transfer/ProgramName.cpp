#include "transfer/ProgramName.h"

#include <QList>

namespace {

// A Fanuc name holds at most 32 characters; other controls' are shorter.
constexpr int kLongestName = 32;

bool NameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Only the name's own characters: no folder, no leading dot (so neither "."
// nor ".." nor a hidden file), nothing the file system would read otherwise.
bool ValidName(const QByteArray& name) {
    if (name.isEmpty() || name.size() > kLongestName || name.startsWith('.') || name.contains(".."))
        return false;
    for (const char c : name)
        if (!NameCharacter(c))
            return false;
    return true;
}

// A block without what a reader skips before it: the leader's NULs, the DC
// codes, blanks and a tape's parity-stripped feed characters.
QByteArray Trimmed(QByteArray block) {
    qsizetype start = 0;
    while (start < block.size() && static_cast<unsigned char>(block[start]) <= ' ')
        ++start;
    block.remove(0, start);
    while (!block.isEmpty() && static_cast<unsigned char>(block.back()) <= ' ')
        block.chop(1);
    return block;
}

TNomProgramme Name(TNomProgramme::Forme forme, const QByteArray& name,
                   const QString& extension = {}) {
    if (!ValidName(name))
        return {};
    return {forme, QString::fromLatin1(name), extension};
}

// The name one block gives, if any.
TNomProgramme NameOfBlock(const QByteArray& block) {
    // %_N_NAME_MPF: the type is the last part.
    if (block.startsWith("%_N_")) {
        const QByteArray rest = block.mid(4);
        const qsizetype type = rest.lastIndexOf('_');
        if (type <= 0)
            return {};
        const QByteArray kind = rest.mid(type + 1);
        if (kind.size() != 3 || !ValidName(kind))
            return {};
        return Name(TNomProgramme::Forme::Bande, rest.left(type), QString::fromLatin1(kind));
    }
    // [block number] BEGIN PGM NAME MM
    const qsizetype begin = block.indexOf("BEGIN PGM ");
    if (begin >= 0) {
        for (qsizetype i = 0; i < begin; ++i)
            if (!(block[i] >= '0' && block[i] <= '9') && block[i] != ' ')
                return {};
        const QByteArray rest = block.mid(begin + 10).trimmed();
        const qsizetype end = rest.indexOf(' ');
        return Name(TNomProgramme::Forme::Entete, end < 0 ? rest : rest.left(end), "H");
    }
    // <NAME>
    if (block.startsWith('<')) {
        const qsizetype end = block.indexOf('>');
        return end < 0 ? TNomProgramme{}
                       : Name(TNomProgramme::Forme::Chevrons, block.mid(1, end - 1));
    }
    // O1234, up to the first character that is not a digit.
    if (block.size() >= 2 && block[0] == 'O' && block[1] >= '0' && block[1] <= '9') {
        qsizetype end = 1;
        while (end < block.size() && block[end] >= '0' && block[end] <= '9')
            ++end;
        return Name(TNomProgramme::Forme::Numero, block.left(end));
    }
    return {};
}

} // namespace

TNomProgramme NomDuProgramme(const QByteArray& text) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        // A block that begins with a comment: the name may follow it.
        QByteArray block = Trimmed(text.mid(start, end - start));
        while (block.startsWith('(')) {
            const qsizetype close = block.indexOf(')');
            block = close < 0 ? QByteArray() : Trimmed(block.mid(close + 1));
        }
        const TNomProgramme name = NameOfBlock(block);
        if (name.forme != TNomProgramme::Forme::Aucune)
            return name;
        start = end + 1;
    }
    return {};
}

QString NumeroProgramme(const QByteArray& text) {
    return NomDuProgramme(text).nom;
}
