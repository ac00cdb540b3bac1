// The check of a program against its control's profile: faulty programs per control with the
// alarm each raises, realistic programs that raise none, and tarvelon --check as a CI runner or
// an editor calls it.

#include "journal/Journal.h"
#include "program/Check.h"
#include "program/Profile.h"
#include "program/Reader.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

struct Resultat {
    QList<TConstat> constats;
    TBilan bilan;
};

// Checks a program held in memory and collects its findings. A name that no profile has gives an
// empty result, which looks like a program without faults, so a caller that expects no findings
// must look the name up first. arretApres stops the check after that many findings; the default -1
// never equals a size, so the check runs to the end.
Resultat Verifie(const QByteArray& programme, const QString& nom, int arretApres = -1) {
    const TProfil* profil = ProfilNomme(nom);
    Resultat resultat;
    if (!profil)
        return resultat;
    QBuffer source;
    // Set before open(): QBuffer does not take new data while it is open.
    source.setData(programme);
    source.open(QIODevice::ReadOnly);
    resultat.bilan = Verifier(source, *profil, [&](const TConstat& constat) {
        resultat.constats << constat;
        // False stops the check. With arretApres 2 the first finding returns true and the second
        // false.
        return resultat.constats.size() != arretApres;
    });
    return resultat;
}

QString Rendu(const TConstat& constat) {
    return QString("%1:%2: %3: %4")
        .arg(constat.ligne)
        .arg(constat.colonne)
        .arg(constat.gravite == TConstat::Gravite::Erreur ? "error" : "warning", constat.texte);
}

// tarvelon --check, run to its end: its exit status and what it printed.
struct Sortie {
    // Stays -1 when the program does not start, crashes or runs past the time limit, so it matches
    // none of the expected statuses 0, 1 and 2.
    int statut = -1;
    QString sortie;
    QString erreurs;
};

// Runs the built program as a separate process and waits for its end, so the files it reads must
// be closed or flushed before the call. Relative names in arguments are resolved against dossier
// when one is given.
Sortie Tarvelon(const QStringList& arguments, const QString& dossier = QString()) {
    QProcess process;
    process.setWorkingDirectory(dossier);
    process.start(TARVELON_PROGRAM, arguments);
    Sortie sortie;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return sortie;
    sortie.statut = process.exitCode();
    sortie.sortie = QString::fromUtf8(process.readAllStandardOutput());
    sortie.erreurs = QString::fromUtf8(process.readAllStandardError());
    return sortie;
}

} // namespace

// Tests the check at three levels: Verifier() called in this process, the --check command run as a
// process, and a send on a pseudo-terminal, where the check decides whether bytes leave.
class TestCheck : public QObject {
    Q_OBJECT

private slots:
    // Each row: a program with one fault (or none: line 0), the profile, and where the control
    // meets it and what it says, as the first finding; combien counts them all.
    void findsWhatTheControlRefuses_data() {
        // Lines and columns count from 1 and a column is a byte position, so 0 and 0 stand for no
        // finding; the test does not compare them in such rows.
        QTest::addColumn<QString>("profil");
        QTest::addColumn<QByteArray>("programme");
        QTest::addColumn<qint64>("ligne");
        QTest::addColumn<int>("colonne");
        QTest::addColumn<bool>("erreur");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("combien");

        const auto fanuc = [](const QByteArray& corps) -> QByteArray {
            return "%\nO1000\n" + corps + "M30\n%\n";
        };
        // The quote is the eleventh byte of the line: five for O1000, a blank, the bracket, then
        // 1/2. Text in a comment is held to the table too.
        QTest::newRow("fanuc: a quote in a comment")
            << "fanuc" << QByteArray("%\nO1000 (1/2\" DRILL)\nM30\n%\n") << 2LL << 11 << true
            << "TH alarm: `\"` is not in the Fanuc ISO table" << 1;
        QTest::newRow("fanuc: lower case")
            << "fanuc" << fanuc("G0 x1.\n") << 3LL << 4 << true
            << "TH alarm: `x` (lower case) is not in the Fanuc ISO table" << 1;
        QTest::newRow("fanuc: one finding for a block of many faults")
            << "fanuc" << fanuc("g0 x1. y2. (don't)\n") << 3LL << 1 << true
            << "TH alarm: `g` (lower case)" << 1;
        QTest::newRow("fanuc: an exclamation mark")
            << "fanuc" << fanuc("(STOP!)\n") << 3LL << 6 << true << "TH alarm: `!`" << 1;
        QTest::newRow("fanuc: a chamfer's comma")
            << "fanuc" << fanuc("G01 X10.,C2.\n") << 3LL << 9 << true << "TH alarm: `,`" << 1;
        QTest::newRow("fanuc: a semicolon comment")
            << "fanuc" << fanuc("G0 X0 ; HOME\n") << 3LL << 7 << true << "TH alarm: `;`" << 1;
        // The leader holds a quote, lower case and an exclamation mark, which would be refused
        // between the two % lines.
        QTest::newRow("fanuc: a leader before % and text after the end % are not read")
            << "fanuc" << QByteArray("\x12leader \"!\n%\nO1000\nM30\n%\ntrailing junk!\n") << 0LL
            << 0 << true << "" << 0;
        QTest::newRow("fanuc: no % line at all") << "fanuc" << QByteArray("O1000\nM30\n") << 1LL
                                                 << 1 << true << "Fanuc: no `%` line" << 1;
        QTest::newRow("fanuc: no end %") << "fanuc" << QByteArray("%\nO1000\nG0 X0\nM30\n") << 4LL
                                         << 1 << false << "Fanuc: no `%` after the last block" << 1;
        QTest::newRow("fanuc: O0") << "fanuc" << fanuc("").replace("O1000", "O0") << 2LL << 1
                                   << true << "program number `O0` is out of range (O1-O9999)" << 1;
        // Program numbers fall into three bands here: nothing is said up to O9999, five to eight
        // digits give a warning, and a number above O99999999 is an error.
        QTest::newRow("fanuc: eight digits need the option")
            << "fanuc" << fanuc("").replace("O1000", "O12345") << 2LL << 1 << false
            << "program number `O12345` needs the 8-digit option (O1-O9999 without it)" << 1;
        QTest::newRow("fanuc: nine digits")
            << "fanuc" << fanuc("").replace("O1000", "O123456789") << 2LL << 1 << true
            << "`O123456789` is out of range (O1-O99999999)" << 1;
        QTest::newRow("fanuc: a sign") << "fanuc" << fanuc("").replace("O1000", ":-12") << 2LL << 1
                                       << true << "`:-12` must be digits alone" << 1;
        QTest::newRow("fanuc: a point") << "fanuc" << fanuc("").replace("O1000", "O12.5") << 2LL
                                        << 1 << true << "`O12.5` must be digits alone" << 1;
        QTest::newRow("fanuc: the digit 0 for the letter O")
            << "fanuc" << fanuc("").replace("O1000", "0100 (PART)") << 2LL << 1 << true
            << "Fanuc: `0100` begins with the digit 0 where the letter O is meant" << 1;
        QTest::newRow("fanuc: a program name")
            << "fanuc" << fanuc("").replace("O1000", "<BRACKET_OP-2>") << 0LL << 0 << true << ""
            << 0;
        // Thirty-three letters, one over the limit; the column is that of the first letter, after
        // the opening <.
        QTest::newRow("fanuc: a program name too long")
            << "fanuc" << fanuc("").replace("O1000", "<" + QByteArray(33, 'A') + ">") << 2LL << 2
            << true << "a program name has at most 32 characters, not 33" << 1;
        QTest::newRow("fanuc: a comment left open")
            << "fanuc" << fanuc("G0 X0 (RAPID\n") << 3LL << 7 << true
            << "the comment is not closed before the block's end" << 1;
        // The length 7 is given because a plain literal would end at the NUL. The escape has its
        // full three octal digits, so the 0 after it stays a separate character: G, 0, blank, X,
        // NUL, 0, line feed.
        QTest::newRow("fanuc: a NUL") << "fanuc" << fanuc(QByteArray("G0 X\0000\n", 7)) << 3LL << 5
                                      << true << "NUL byte" << 1;
        QTest::newRow("fanuc: UTF-8 in a comment")
            << "fanuc" << fanuc("(\xc3\x98 10)\n") << 3LL << 2 << true
            << "byte 0xC3 is not 7-bit ASCII" << 1;

        // N10 G0 X10. has 11 characters. The blanks at the end of O1000 and M30 make those blocks
        // 6 and 4 long, so this one is the lone fault.
        QTest::newRow("fanuc-tv: an odd block")
            << "fanuc-tv" << QByteArray("%\nO1000 \nN10 G0 X10.\nM30 \n%\n") << 3LL << 1 << true
            << "TV alarm: the block has an odd number of characters (11)" << 1;
        // N10 G0 X1. has 10 characters; with its CR counted it would have 11 and raise the alarm.
        QTest::newRow("fanuc-tv: even blocks, CR LF not counted")
            << "fanuc-tv" << QByteArray("%\r\nO1000 \r\nN10 G0 X1.\r\nM30 \r\n%\r\n") << 0LL << 0
            << true << "" << 0;

        QTest::newRow("haas: no end %") << "haas" << QByteArray("%\nO01234\nG0 X0\nM30\n") << 4LL
                                        << 1 << true << "Haas: the last line must be `%`" << 1;
        QTest::newRow("haas: no start %") << "haas" << QByteArray("O01234\nM30\n%\n") << 1LL << 1
                                          << true << "Haas: the first line must be `%` alone" << 2;
        QTest::newRow("haas: no program number")
            << "haas" << QByteArray("%\nG0 X0\nM30\n%\n") << 2LL << 1 << true
            << "Haas: the second line must be the program number (O01234)" << 1;
        QTest::newRow("haas: six digits")
            << "haas" << QByteArray("%\nO123456\nM30\n%\n") << 2LL << 1 << true
            << "`O123456` is out of range (O1-O99999)" << 1;
        QTest::newRow("haas: trailing blank lines")
            << "haas" << QByteArray("%\nO01234\nM30\n%\n\n  \n") << 0LL << 0 << true << "" << 0;

        QTest::newRow("siemens: no header")
            << "siemens" << QByteArray("N10 G0 X0\nM30\n") << 1LL << 1 << true
            << "Siemens: the first line must be the header `%_N_NAME_MPF`" << 1;
        QTest::newRow("siemens: a name with #")
            << "siemens" << QByteArray("%_N_PART#2_MPF\nM30\n") << 1LL << 9 << true
            << "Siemens: `#` may not be in a program's name" << 1;
        // Bytes above 127 pass here, while the generic profile refuses them. The literal is cut in
        // two before the e, which would otherwise be read as one more digit of the hexadecimal
        // escape.
        QTest::newRow("siemens: 8 bits in a comment")
            << "siemens"
            << QByteArray("%_N_TEIL_SPF\n; Gr\xc3\xb6\xc3\x9f"
                          "e\nM17\n")
            << 0LL << 0 << true << "" << 0;

        QTest::newRow("heidenhain-iso: no end")
            << "heidenhain-iso" << QByteArray("%PLATE G71 *\nN10 G00 Z+100 *\n") << 2LL << 1 << true
            << "Heidenhain: PROGRAM INCOMPLETE: the last block must be `N99999999 %PLATE G71 *`"
            << 1;
        // An end block is there, but with G70 where the header has G71, so it does not count as
        // this program's end.
        QTest::newRow("heidenhain-iso: an end of another program")
            << "heidenhain-iso"
            << QByteArray("%PLATE G71 *\nN10 G00 Z+100 *\nN99999999 %PLATE G70 *\n") << 3LL << 1
            << true << "PROGRAM INCOMPLETE" << 1;
        QTest::newRow("heidenhain-iso: no header")
            << "heidenhain-iso" << QByteArray("N10 G00 Z+100 *\nN99999999 %PLATE G71 *\n") << 1LL
            << 1 << true << "Heidenhain: the first line must be `%NAME G71 *`" << 2;

        QTest::newRow("mitsubishi: a quote outside a comment")
            << "mitsubishi" << QByteArray("%\nO1000\nG0 X\"1\nM30\n%\n") << 3LL << 5 << true
            << "P32 alarm: `\"` is not in the Mitsubishi table" << 1;
        // The quote refused in the row above is accepted between brackets, as are lower case, an
        // apostrophe and an exclamation mark.
        QTest::newRow("mitsubishi: anything in a comment")
            << "mitsubishi" << QByteArray("%\nO1000 (1/2\" drill, don't!)\nM30\n%\n") << 0LL << 0
            << true << "" << 0;

        QTest::newRow("generic: lower case and no framing")
            << "generic" << QByteArray("g0 x1 ; rapid\nm30") << 0LL << 0 << true << "" << 0;
        QTest::newRow("generic: a byte above 127")
            << "generic" << QByteArray("G0 X1 (\xe9)\n") << 1LL << 8 << true
            << "byte 0xE9 is not 7-bit ASCII: an ISO line cannot carry it" << 1;
        QTest::newRow("generic: a comment left open")
            << "generic" << QByteArray("G0\nG1 X1 (NO END\n") << 2LL << 7 << true
            << "the comment is not closed" << 1;
        // The digits alone fill kLigneMax and G1 X adds four characters. The M30 behind it raises
        // nothing more.
        QTest::newRow("generic: a block no control takes")
            << "generic"
            << "G1 X" + QByteArray(TLecteurProgramme::kLigneMax, '1') + "\nM30\n"
            << 1LL << 1 << true << "the block is longer than 262144 characters" << 1;
    }
    void findsWhatTheControlRefuses() {
        QFETCH(QString, profil);
        QFETCH(QByteArray, programme);
        QFETCH(qint64, ligne);
        QFETCH(int, colonne);
        QFETCH(bool, erreur);
        QFETCH(QString, texte);
        QFETCH(int, combien);
        // Without this, a misspelt profile would give an empty result and pass the rows that
        // expect no finding.
        QVERIFY(ProfilNomme(profil));
        const Resultat resultat = Verifie(programme, profil);
        QStringList rendus;
        for (const TConstat& constat : resultat.constats)
            rendus << Rendu(constat);
        QCOMPARE(resultat.constats.size(), combien);
        QVERIFY(resultat.bilan.erreurLecture.isEmpty());
        QCOMPARE(resultat.bilan.erreurs + resultat.bilan.avertissements, qint64(combien));
        // Leaves before front(), which needs a list that is not empty; the count compared above
        // vouches for that in the other rows.
        if (combien == 0)
            return;
        const TConstat& premier = resultat.constats.front();
        QVERIFY2(premier.texte.contains(texte), qPrintable(rendus.join('\n')));
        QCOMPARE(premier.ligne, ligne);
        QCOMPARE(premier.colonne, colonne);
        QCOMPARE(premier.gravite == TConstat::Gravite::Erreur, erreur);
    }

    // Programs as shops write them, each in the folder of its control's profile: none raises
    // anything under its own profile.
    void realProgramsPass_data() {
        QTest::addColumn<QString>("chemin");
        QDirIterator fichiers(TARVELON_PROGRAMS, QDir::Files, QDirIterator::Subdirectories);
        while (fichiers.hasNext()) {
            const QString chemin = fichiers.next();
            QTest::newRow(qPrintable(QDir(TARVELON_PROGRAMS).relativeFilePath(chemin))) << chemin;
        }
    }
    void realProgramsPass() {
        QFETCH(QString, chemin);
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        // The folder that directly holds the file names the profile: fanuc/part.nc is checked
        // under fanuc.
        const QString profil = QFileInfo(chemin).dir().dirName();
        // A folder named after no profile would otherwise pass, as Verifie() returns no findings
        // for it.
        QVERIFY2(ProfilNomme(profil), qPrintable(profil));
        QStringList rendus;
        for (const TConstat& constat : Verifie(fichier.readAll(), profil).constats)
            rendus << Rendu(constat);
        QCOMPARE(rendus, QStringList());
    }

    // Long blocks are looked at sixteen bytes at a time: a refused byte is found at whatever
    // column it stands, at the start of a block, in its middle, in its last bytes, under each
    // profile; so is a comment left open.
    void aRefusedByteIsFoundAnywhereInALongBlock_data() {
        // The block under test stands between avant and apres, which give it the framing its
        // profile wants, so that the unchanged block raises nothing.
        QTest::addColumn<QString>("profil");
        QTest::addColumn<QByteArray>("avant"); // the program up to the block, which follows it
        QTest::addColumn<QByteArray>("apres");
        const QByteArray fanuc = "%\nO1000\n";
        QTest::newRow("fanuc") << "fanuc" << fanuc << QByteArray("\nM30\n%\n");
        // Every block of an even length, as TV check wants it.
        QTest::newRow("fanuc-tv") << "fanuc-tv" << QByteArray("%\nO100\n")
                                  << QByteArray("\nG0 M30\n%\n");
        QTest::newRow("mitsubishi") << "mitsubishi" << fanuc << QByteArray("\nM30\n%\n");
        QTest::newRow("generic") << "generic" << fanuc << QByteArray("\nM30\n%\n");
        QTest::newRow("haas") << "haas" << QByteArray("%\nO01000\n") << QByteArray("\nM30\n%\n");
        QTest::newRow("siemens") << "siemens" << QByteArray("%_N_TEST_MPF\n")
                                 << QByteArray("\nM30\n");
        QTest::newRow("heidenhain-iso") << "heidenhain-iso" << QByteArray("%TEST G71 *\n")
                                        << QByteArray("\nN99999999 %TEST G71 *\n");
    }
    void aRefusedByteIsFoundAnywhereInALongBlock() {
        QFETCH(QString, profil);
        QFETCH(QByteArray, avant);
        QFETCH(QByteArray, apres);
        const TProfil& p = *ProfilNomme(profil);
        const qint64 ligne = avant.count('\n') + 1;
        // Even lengths: no TV alarm of their own. One full sixteen and a last one that overlaps
        // it; two and an overlap.
        for (const QByteArray& bloc : {QByteArray("N10 G01 X1.5 Y2.25"),
                                       QByteArray("N10 G01 X12.345 Y-6.789 Z-0.100 F2400.")}) {
            // The unchanged block must pass first, so that a finding further down can be put down
            // to the changed byte.
            QVERIFY2(Verifie(avant + bloc + apres, profil).constats.isEmpty(), bloc.constData());
            // The length 16 keeps the NUL that stands first in the literal. These bytes are
            // candidates; whether the profile refuses one is worked out below.
            for (const char octet : QByteArray("\0\x80x\"!,'$?@\\_`{~(", 16)) {
                // Unsigned before it is used as an index: 0x80 would be negative in a signed char.
                const uchar u = uchar(octet);
                // Worked out from the profile's own data, so the test follows a change of its
                // table. NUL is expected to be refused under each profile, bytes above 127 where
                // iso is set, and ( because it opens a comment that these blocks never close.
                // Where there is a table, a nonzero entry marks a refused byte.
                const bool refuse = u == 0 || (p.iso && u > 127) || u == '(' ||
                                    (!p.table.isEmpty() && p.table[u] != 0);
                if (!refuse)
                    continue;
                // Replaces one byte at a time and keeps the length, which leaves the TV count
                // even. The blocks are 18 and 38 bytes long: the first splits into bytes 1 to 16
                // and an overlapping 3 to 18, the second into 1 to 16, 17 to 32 and 23 to 38.
                for (qsizetype i = 0; i < bloc.size(); ++i) {
                    QByteArray fautif = bloc;
                    fautif[i] = octet;
                    const Resultat r = Verifie(avant + fautif + apres, profil);
                    const QString ou = QString("byte 0x%1 at %2 of \"%3\"")
                                           .arg(u, 2, 16, QChar('0'))
                                           .arg(i + 1)
                                           .arg(QString::fromLatin1(bloc));
                    QVERIFY2(!r.constats.isEmpty(), qPrintable(ou));
                    // The first finding must be the changed byte itself, at column i + 1 since i
                    // counts from 0; later findings, if there are any, are not compared.
                    const TConstat& premier = r.constats.first();
                    QVERIFY2(premier.ligne == ligne && premier.colonne == i + 1 &&
                                 premier.gravite == TConstat::Gravite::Erreur,
                             qPrintable(ou + ": " + Rendu(premier)));
                }
            }
        }
    }

    // A caller that shows the first findings stops the check there; one that cannot read its
    // source is told, not given a clean bill.
    void stopsWhenToldAndSaysWhatItCouldNotRead() {
        const Resultat premiers = Verifie("%\nO1\ng0\ng1\ng2\nM30\n%\n", "fanuc", 2);
        QCOMPARE(premiers.constats.size(), 2);
        QCOMPARE(premiers.bilan.erreurs, 2LL);
        QCOMPARE(premiers.constats.back().ligne, 4LL);

        QBuffer ferme; // never opened: every read fails
        // Announced before the call that causes it; the test also fails if the warning does not
        // come.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::read (QBuffer): device not open");
        // Called directly, since Verifie() would open the buffer. erreurLecture is what tells an
        // unread source from a program without faults.
        const TBilan bilan =
            Verifier(ferme, *ProfilNomme(u"generic"), [](const TConstat&) { return true; });
        QVERIFY(!bilan.erreurLecture.isEmpty());
    }

    void profilesAreNamedAndComplete() {
        for (const QString nom :
             {"fanuc", "fanuc-tv", "haas", "siemens", "heidenhain-iso", "mitsubishi", "generic"}) {
            // Looked up in capitals and compared with the lower-case name: the search ignores
            // case, and nom holds the one spelling.
            const TProfil* profil = ProfilNomme(nom.toUpper());
            QVERIFY2(profil && profil->nom == nom, qPrintable(nom));
            QVERIFY(!profil->titre.isEmpty() && !profil->flux.isEmpty() && !profil->eob.isEmpty());
            // One entry for each byte value, so a table can be indexed by any byte with no range
            // test; a profile may also have no table.
            QVERIFY(profil->table.isEmpty() || profil->table.size() == 256);
        }
        QVERIFY(!ProfilNomme(u"okuma"));
    }

    // tarvelon --check FILE... [--control NAME] [--json]: each finding on standard output as
    // FILE:LINE:COL: error: TEXT or one JSON object, and the exit status a CI runner reads.
    void commandLine_data() {
        // Status 0 means that no error was found, though there may be warnings; 1 an error in a
        // program or a file that cannot be read; 2 a command line that cannot be carried out.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("statut");
        QTest::addColumn<QStringList>("lignes");
        QTest::newRow("clean") << QStringList{"--check", "propre.nc", "--control", "fanuc"} << 0
                               << QStringList{};
        QTest::newRow("an error")
            << QStringList{"--control", "fanuc", "--check", "faux.nc"} << 1
            << QStringList{"faux.nc:3:4: error: TH alarm: `x` (lower case) is not in the Fanuc "
                           "ISO table"};
        QTest::newRow("a warning alone")
            << QStringList{"--check", "sansfin.nc", "--control", "fanuc"} << 0
            << QStringList{"sansfin.nc:3:1: warning: Fanuc: no `%` after the last block: a "
                           "control set to read to `%` waits for more"};
        // Findings keep the order of the files, and propre.nc adds no line. One error among the
        // files is enough for status 1. The control's name is joined by = and in capitals, and is
        // still recognised.
        QTest::newRow("several files")
            << QStringList{"--check", "faux.nc", "propre.nc", "sansfin.nc", "--control=FANUC"} << 1
            << QStringList{"faux.nc:3:4: error: TH alarm: `x` (lower case) is not in the Fanuc "
                           "ISO table",
                           "sansfin.nc:3:1: warning: Fanuc: no `%` after the last block: a "
                           "control set to read to `%` waits for more"};
        // The lower-case x that fails under fanuc is no fault under generic, so the profile in use
        // shows in the status.
        QTest::newRow("generic by default")
            << QStringList{"--check", "faux.nc"} << 0 << QStringList{};
        QTest::newRow("a file that is not there")
            << QStringList{"--check", "absent.nc", "propre.nc"} << 1 << QStringList{};
        QTest::newRow("an unknown control")
            << QStringList{"--check", "propre.nc", "--control", "okuma"} << 2 << QStringList{};
        // --control follows --check at once, and must not be taken for a file name.
        QTest::newRow("no file") << QStringList{"--check", "--control", "haas"} << 2
                                 << QStringList{};
        QTest::newRow("an unknown option")
            << QStringList{"--check", "propre.nc", "--jsn"} << 2 << QStringList{};
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, statut);
        QFETCH(QStringList, lignes);
        QTemporaryDir dossier;
        const auto ecrire = [&](const QString& nom, const QByteArray& texte) {
            QFile fichier(dossier.filePath(nom));
            QVERIFY(fichier.open(QIODevice::WriteOnly));
            fichier.write(texte);
        };
        ecrire("propre.nc", "%\nO1000\nG0 X1.\nM30\n%\n");
        ecrire("faux.nc", "%\nO1000\nG0 x1.\nM30\n%\n");
        ecrire("sansfin.nc", "%\nO1000\nM30\n");
        for (QString& argument : arguments)
            if (argument.endsWith(".nc"))
                argument = dossier.filePath(argument);
        const Sortie sortie = Tarvelon(arguments);
        QCOMPARE(sortie.statut, statut);
        // filePath() puts the folder in front of the whole line, which begins with the file name:
        // faux.nc:3:4: becomes the full path followed by :3:4:.
        QStringList attendu;
        for (const QString& ligne : lignes)
            attendu << dossier.filePath(ligne);
        QCOMPARE(sortie.sortie.split('\n', Qt::SkipEmptyParts), attendu);
        // Whatever keeps a file or the command line from being checked is said, and why.
        if (statut == 2 || QTest::currentDataTag() == QString("a file that is not there"))
            QVERIFY2(sortie.erreurs.startsWith("tarvelon: "), qPrintable(sortie.erreurs));
        else
            QCOMPARE(sortie.erreurs, QString());
    }

    void commandLineInJson() {
        QTemporaryDir dossier;
        QFile fichier(dossier.filePath("O1000.nc"));
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write("%\r\nO1000 (1/2\" DRILL)\r\nM30\r\n");
        fichier.close();
        const Sortie sortie =
            Tarvelon({"--check", fichier.fileName(), "--json", "--control", "fanuc"});
        QCOMPARE(sortie.statut, 1);
        const QStringList lignes = sortie.sortie.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lignes.size(), 2);
        const QList<QJsonObject> objets{QJsonDocument::fromJson(lignes[0].toUtf8()).object(),
                                        QJsonDocument::fromJson(lignes[1].toUtf8()).object()};
        QCOMPARE(objets[0].value("file").toString(), fichier.fileName());
        QCOMPARE(objets[0].value("line").toInt(), 2);
        QCOMPARE(objets[0].value("column").toInt(), 11);
        QCOMPARE(objets[0].value("severity").toString(), QString("error"));
        QCOMPARE(objets[0].value("control").toString(), QString("fanuc"));
        QCOMPARE(objets[0].value("text").toString(),
                 QString("TH alarm: `\"` is not in the Fanuc ISO table"));
        QCOMPARE(objets[1].value("line").toInt(), 3);
        QCOMPARE(objets[1].value("severity").toString(), QString("warning"));
    }

    // A send from the command line with a profile, from --control or the settings file's
    // Commande=: a program with errors does not leave unless forced; without a profile, nothing
    // is read, as before. The journal's record of the send says how it was checked.
    void aSendIsCheckedAgainstTheLinesControl_data() {
        // dit is a piece of standard error, where a send puts its findings, while --check prints
        // them on standard output.
        QTest::addColumn<QByteArray>("programme");
        QTest::addColumn<QString>("commande"); // the settings file's
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("statut");
        QTest::addColumn<bool>("envoye");
        QTest::addColumn<QString>("dit");
        QTest::addColumn<QString>("verifie"); // the record's checked, when one is made
        const QByteArray propre = "%\nO1000\nG0 X1.\nM30\n%\n";
        const QByteArray faux = "%\nO1000\nG0 x1.\nM30\n%\n";
        // Above O9999 only with the 8-digit option: a warning, which does not stop a send.
        const QByteArray averti = "%\nO10000\nG0 X1.\nM30\n%\n";
        // Begins with the bare file name, as the send is given a relative path and run from the
        // file's folder.
        const QString constat = "O1000.nc:3:4: error: TH alarm: `x` (lower case)";
        QTest::newRow("clean") << propre << "" << QStringList{"--control", "fanuc"} << 0 << true
                               << ""
                               << "clean";
        QTest::newRow("a warning")
            << averti << "" << QStringList{"--control", "fanuc"} << 0 << true
            << "O1000.nc:2:1: warning: Fanuc: program number `O10000` needs the 8-digit option"
            << "warnings";
        QTest::newRow("an error") << faux << "" << QStringList{"--control", "fanuc"} << 1 << false
                                  << constat << "";
        // Forcing lets the bytes go, yet the record says errors, so a forced send can be told from
        // one that passed.
        QTest::newRow("an error, forced")
            << faux << "" << QStringList{"--control", "fanuc", "--force"} << 0 << true
            << "sent anyway"
            << "errors";
        QTest::newRow("the settings file's control")
            << faux << "fanuc" << QStringList{} << 1 << false << "nothing was sent"
            << "";
        // none switches off the settings file's check for this send, so the program leaves in
        // spite of its error.
        QTest::newRow("none over the settings file's")
            << faux << "fanuc" << QStringList{"--control", "none"} << 0 << true << ""
            << "";
        QTest::newRow("no profile") << faux << "" << QStringList{} << 0 << true << ""
                                    << "";
        QTest::newRow("a control unknown")
            << propre << "" << QStringList{"--control", "okuma"} << 2 << false << "--control"
            << "";
    }
    void aSendIsCheckedAgainstTheLinesControl() {
        QFETCH(QByteArray, programme);
        QFETCH(QString, commande);
        QFETCH(QStringList, options);
        QFETCH(int, statut);
        QFETCH(bool, envoye);
        QFETCH(QString, dit);
        QFETCH(QString, verifie);
        Pty pty;
        QTemporaryDir dossier;
        QFile fichier(dossier.filePath("O1000.nc"));
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write(programme);
        fichier.close();
        QFile reglages(dossier.filePath("tarvelon.ini"));
        QVERIFY(reglages.open(QIODevice::WriteOnly));
        reglages.write(QString("[Com]\nVitesse=115200\nCommande=%1\n").arg(commande).toUtf8());
        reglages.close();
        const QString journal = dossier.filePath("journal.sqlite");
        const Sortie sortie =
            Tarvelon(QStringList{"--send", "O1000.nc", "--port", pty.slavePath(), "--settings",
                                 reglages.fileName(), "--journal-url", journal} +
                         options,
                     dossier.path());
        QCOMPARE(sortie.statut, statut);
        QVERIFY2(sortie.erreurs.contains(dit), qPrintable(sortie.erreurs));
        // The program has ended by now. The long limit is passed only where bytes are expected, so
        // refused rows need no wait. The prefix also fits the row with O10000, whose first
        // characters are the same.
        QCOMPARE(pty.read(envoye ? 10000 : 0).startsWith("%\nO1000"), envoye);
        // A program refused is no transfer: nothing is recorded.
        QString erreur;
        // A refused send may leave no journal file at all; that counts as no records, and no
        // TJournal is made for a path that does not exist.
        const QList<TRecord> faits = QFileInfo::exists(journal)
                                         ? TJournal(journal, false).history({}, &erreur)
                                         : QList<TRecord>();
        QCOMPARE(erreur, QString());
        QCOMPARE(faits.size(), envoye ? 1 : 0);
        if (envoye)
            QCOMPARE(faits[0].checked, verifie);
    }
};

// Defines main() for the class; the generated file is included last, as it needs the class's full
// definition.
TARVELON_TEST_MAIN(TestCheck)
#include "test_check.moc"
