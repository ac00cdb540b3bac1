#include "program/Profile.h"

namespace {

// A table refusing every byte but these.
QByteArray Table(QByteArrayView pris) {
    QByteArray table(256, 1);
    for (char c = 'A'; c <= 'Z'; ++c)
        table[uchar(c)] = 0;
    for (char c = '0'; c <= '9'; ++c)
        table[uchar(c)] = 0;
    // Blanks and line ends are what every reader skips or ends a block on.
    for (const char c : {' ', '\t', '\r', '\n'})
        table[uchar(c)] = 0;
    for (const char c : pris)
        table[uchar(c)] = 0;
    return table;
}

// The ISO tape code a Fanuc reads over RS-232 (Fanuc 0i operator's manual, tape code table):
// upper-case letters, digits, and of the other characters the signs, the point, '/' of block
// skip, '%', comments' parentheses, ':' of ISO's program number, and '#', '[', ']', '*', '='
// of custom macro B. Lower case, '"', '!', '\'' and ',' raise TH (cnczone thread 36120 "Fanuc 0
// MC 001 TH alarm DNC"), in comments too. '<' and '>' frame a program name (<NAME>, at most 32
// characters; Fanuc 16i/18i operator's manual). Our sources name no other character as taken:
// any other is refused rather than found at the machine.
const QByteArrayView kIsoFanuc = "+-./%():#[]*=<>";

QList<TProfil> Table() {
    QList<TProfil> profils;

    // Only what every control refuses: a NUL, a byte an ISO line's 7 bits cannot carry, a
    // comment the block ends without closing.
    TProfil generique;
    generique.nom = "generic";
    generique.titre = "Generic (ISO)";
    generique.flux = "rtscts";
    generique.eob = "LF";

    // Fanuc 0i/16i/18i/30i over RS-232 in ISO. Line: often 4800, 7E2, DC codes (Fanuc Series 0i-A
    // connection manual (hardware) p.74; 16i/18i operator's manual p.675). Reading ignores
    // everything up to the first LF after '%'; a parameter decides whether it stops at
    // M02/M30/M99 or at the end '%' (cncci.com "controlling when the machine stops reading a
    // program"): a missing end '%' is a warning. Program numbers O1-O9999, O1-O99999999 with
    // the 8-digit option, no O0, no sign or point, ':' for O (cncforum.net "program name and
    // number identification"; globalspec "program structure for machining centers"). EOB: LF,
    // CR LF or LF CR CR. No block length in our sources.
    TProfil fanuc;
    fanuc.nom = "fanuc";
    fanuc.titre = "Fanuc (RS-232, ISO)";
    fanuc.vitesse = 4800;
    fanuc.bitsStop = 2;
    fanuc.flux = "xonxoff";
    fanuc.reprise = true;
    fanuc.table = Table(kIsoFanuc);
    fanuc.alarme = "TH alarm";
    fanuc.nomTable = "the Fanuc ISO table";
    fanuc.numeroMax = 99999999;
    fanuc.numeroCourant = 9999;
    fanuc.amorce = true;
    fanuc.cadre = TProfil::Cadre::Pourcent;
    fanuc.eob = "LF";

    // The same with TV check on: a block of an odd number of characters raises the TV alarm
    // (mis-group.com forum t=982; Fanuc parameter manual, TVC).
    TProfil fanucTv = fanuc;
    fanucTv.nom = "fanuc-tv";
    fanucTv.titre = "Fanuc (RS-232, ISO, TV check)";
    fanucTv.parite = true;

    // Haas (classic): '%' alone on the first and last lines, the program number (O01234) on the
    // second; a missing end '%' is an alarm (Haas mill operator's manual, settings; bobcad.com
    // "Haas controller RS-232 information"). Programs O00001-O99999. Line: typically 9600 7E1
    // (settings 11, 12, 13, 37), XON/XOFF or DC codes (setting 14); EOB per setting 25, CR LF
    // by default (Haas VF series operator's manual). No character table in our sources.
    TProfil haas;
    haas.nom = "haas";
    haas.titre = "Haas";
    haas.flux = "xonxoff";
    haas.reprise = true;
    haas.numeroMax = 99999;
    haas.numeroCourant = 99999;
    haas.cadre = TProfil::Cadre::Haas;
    haas.eob = "CR LF";

    // Siemens 810D/840D: punch-tape format, a %_N_NAME_MPF header, ';' comments; a file name
    // may not hold ( " ] # $ ; , (Sinumerik 840D programming manual). Line: often 8N2, XON/XOFF
    // or RTS/CTS (840Di commissioning manual, MD 9303); our sources give no speed. Binary: bytes
    // above 127 go through. No character table or block length in our sources.
    TProfil siemens;
    siemens.nom = "siemens";
    siemens.titre = "Siemens 810D/840D";
    siemens.iso = false;
    siemens.bitsStop = 2;
    siemens.flux = "xonxoff";
    siemens.cadre = TProfil::Cadre::Siemens;
    siemens.eob = "LF";

    // Heidenhain in ISO: %NAME G71 * first, N99999999 %NAME G71 * last; a missing end is
    // PROGRAM INCOMPLETE (TNC 640 ISO programming manual p.631). Line: EXT mode, 7 data bits
    // even parity or 8 none, DC3/DC1 and/or RTS (TNC 426/430 technical manual, MP5020); our
    // sources give no speed. EOB CR LF.
    TProfil heidenhain;
    heidenhain.nom = "heidenhain-iso";
    heidenhain.titre = "Heidenhain (ISO)";
    heidenhain.bitsStop = 2;
    heidenhain.flux = "xonxoff";
    heidenhain.cadre = TProfil::Cadre::Heidenhain;
    heidenhain.eob = "CR LF";

    // Mitsubishi (and Yaskawa): a code outside the table is a P32 alarm, "error in significant
    // data area"; text between ( and ) is skipped (Yasnac LX3 manual p.281). Our sources do not
    // list the table: the ISO letters, digits and characters Fanuc takes, the closest documented
    // one. Program numbers as Fanuc's with 8 digits. Our sources give no line: 7E2, two stop
    // bits being the safer choice.
    TProfil mitsubishi;
    mitsubishi.nom = "mitsubishi";
    mitsubishi.titre = "Mitsubishi";
    mitsubishi.bitsStop = 2;
    mitsubishi.flux = "xonxoff";
    mitsubishi.reprise = true;
    mitsubishi.table = Table(kIsoFanuc);
    mitsubishi.alarme = "P32 alarm";
    mitsubishi.nomTable = "the Mitsubishi table";
    mitsubishi.commentairesLibres = true;
    mitsubishi.numeroMax = 99999999;
    mitsubishi.numeroCourant = 99999999;
    mitsubishi.eob = "LF";

    profils << fanuc << fanucTv << haas << siemens << heidenhain << mitsubishi << generique;
    return profils;
}

} // namespace

const QList<TProfil>& Profils() {
    static const QList<TProfil> profils = Table();
    return profils;
}

const TProfil* ProfilNomme(QStringView nom) {
    for (const TProfil& profil : Profils())
        if (nom.compare(profil.nom, Qt::CaseInsensitive) == 0)
            return &profil;
    return nullptr;
}
