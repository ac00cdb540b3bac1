#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// What a request program asks for, from its comment: (SEND NAME) or (LIST).
struct TDemande {
    enum class Genre { Inconnue, Envoi, Liste };
    Genre genre = Genre::Inconnue;
    QString nom; // the program asked for, as punched
    // (SEND O1234 N41200), (SEND O1234 T5): a restart of the program from that block or that
    // tool's change, upper case; empty for the whole program.
    QString reprise;
};

TDemande LireDemande(const QByteArray& text);

// The longest program name a control takes (a Fanuc's, a Siemens'): a name
// from the line is echoed in answers, the log and the journal no longer than
// this, with "..." where it was cut.
inline constexpr int kNomLePlusLong = 32;
QString NomEnEcho(const QString& name);

// A file held open from the request to its answer: what goes out is the
// file that was checked, whatever becomes of its name meanwhile.
class TFichierTenu {
public:
    explicit TFichierTenu(int fd) : fd_(fd) {}
    ~TFichierTenu();
    TFichierTenu(const TFichierTenu&) = delete;
    TFichierTenu& operator=(const TFichierTenu&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The file of Programs a (SEND NAME) gets, or why none: the file of that
// exact name, else the one whose base name is NAME (NAME.*), else the one
// whose first program number is NAME. Never a file outside the folder: not
// by an absolute path, not by "..", not through a symbolic link that leads
// out; a name that tries is refused, and refus says so in the words the
// answer carries (NOT FOUND O1234, AMBIGUOUS O1234, REFUSED ../X OUTSIDE
// PROGRAMS). The file found is opened at once, from the folder down without
// following any link, and held in tenu.
//
// received: the folder received programs are stored in. When it is Programs
// itself, a program's master from the office and a copy the control punched
// back may both answer to its number: the master is sent, and note says so.
struct TTrouve {
    QString fichier;
    QString refus;
    bool introuvable = false; // refus is NOT FOUND
    QString note;
    std::shared_ptr<const TFichierTenu> tenu;
};
TTrouve TrouveProgramme(const QString& programs, const QString& name,
                        const QString& received = QString());

// The files the control may ask for, one comment line each: name, size,
// date. numero is the answer's program number.
QByteArray ListeProgrammes(const QString& programs, const QString& numero);

// A program that only says something to the operator at the control.
QByteArray ProgrammeMessage(const QString& numero, const QString& text);
