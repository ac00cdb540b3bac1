#pragma once

#include "program/Reader.h"

#include <QByteArrayView>
#include <array>

// A run of plain blocks read in one piece. Most of a long program is blocks such as
// "N1234 X12.345 Y-6.789 F1200": in absolute mode, outside a cycle, a whole run of them changes
// a control's state only by its last axis values, its last feed and its line count, so its
// bytes need not be read block by block, only classified sixteen at a time.
//
// A plain block here holds only the upper-case words N X Y Z F I J K R, each its letter followed
// at once by a number written out (an optional sign, digits and points) or by nothing, words
// apart or packed (X1Y2), blanks between them, at most 64 bytes and an LF line end. Anything else
// (a word read otherwise, two letters together, a blank inside a word, a number of sixteen
// characters or more, lower case, a CR, a comment, a block skip, '%') ends the run, and its
// block is left to the reading block by block. Each such block is one TLecteurProgramme::
// Survoler() takes, with the words it finds, and TEtatModal::lireSimple() takes it wherever it
// takes a block without G, M or T.
struct TSerie {
    qsizetype octets = 0; // whole lines, from the start of the text
    qint64 blocs = 0;
    // What the run leaves in force, as its blocks read one by one leave it: the last X, Y and Z
    // written, and the last F with the line of the first block of the same F that ends the run
    // (a feed written again on every block keeps the line where it was first set), after the
    // other F before those, if any, so that applied in order they set that line.
    TSurvol derniers;
    std::array<qint64, TSurvol::kMots> lignes{}; // for each word of derniers; 0 for an axis
};

// How the bytes are classified: as many at once as the processor can, or fewer, which gives
// the same (a test compares them).
enum class TClassement { Large, Sse2, Octets };

// Whether this processor classifies bytes many at once. Byte by byte, a run costs more than
// reading its blocks one by one: a reader then takes no runs.
bool SeriesRentables();

// The run of plain blocks at the start of texte, which starts a line and ends with an LF. The
// run stops before the first block that is not plain, before any block where the digits of
// numero (an N sought, without leading zeros; empty for none) may be that block's N number,
// which the caller reads block by block to match it as it matches any block, and after at most
// blocsMax blocks (-1: no limit). premiereLigne is the line of the text's first block.
TSerie LireSerie(QByteArrayView texte, QByteArrayView numero, qint64 blocsMax, qint64 premiereLigne,
                 TClassement classement = TClassement::Large);
