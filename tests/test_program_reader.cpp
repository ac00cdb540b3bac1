// The program reader: blocks and words as a control reads them, with where each stands, from a
// source read in pieces whatever its line lengths.

#include "program/ModalState.h"
#include "program/PlainRun.h"
#include "program/Reader.h"
#include "tests/support/ModalText.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// A block as one line of text: the block skip, then each word as genre:text=value, then each
// comment.
QString Rendu(const TBloc& bloc) {
    // The text form lets a whole block be compared, and shown on failure, as a single string: "G0
    // (NO END" becomes "A1:G0=0 (4:NO END...".
    QStringList parts;
    if (bloc.pourcent)
        parts << "%";
    if (bloc.saut)
        parts << QString("/%1").arg(bloc.saut);
    for (const TMot& mot : bloc.mots) {
        // The genre's number picks the letter, so the string must keep the order of TGenreMot's
        // values: address, assignment, keyword, then characters belonging to no word.
        const char genre = "AFKI"[int(mot.genre)];
        // Text and value go in through one two-argument arg() call, which replaces both in a
        // single pass; a "%4" inside a program's text is then not taken for a place to fill.
        parts << QString("%1%2:%3=%4")
                     .arg(genre)
                     .arg(mot.colonne)
                     .arg(QString::fromLatin1(mot.texte), QString::fromLatin1(mot.valeur));
    }
    // Comments follow the words wherever they stood in the block; the column tells their real
    // place. The dots mark a parenthesis that was never closed.
    for (const TCommentaire& commentaire : bloc.commentaires)
        parts << QString("%1%2:%3%4")
                     .arg(commentaire.pointVirgule ? ";" : "(")
                     .arg(commentaire.colonne)
                     .arg(QString::fromLatin1(commentaire.texte), commentaire.ferme ? "" : "...");
    return parts.join(' ');
}

QStringList Lire(const QByteArray& programme) {
    QBuffer source;
    // The data goes in before open(), as QBuffer does not accept new data while it is open.
    source.setData(programme);
    source.open(QIODevice::ReadOnly);
    TLecteurProgramme lecteur(source);
    TBloc bloc;
    QStringList blocs;
    // One block is refilled on each call, so it is turned into text before the next one is read.
    while (lecteur.suivant(bloc))
        blocs << Rendu(bloc);
    return blocs;
}

// A block's address words as letter:text=value.
QStringList Adresses(const TBloc& bloc) {
    // Columns are left out, and the form is the one the quick scan test builds from its own words,
    // so that the two lists can be compared directly.
    QStringList mots;
    for (const TMot& mot : bloc.mots)
        mots << QString("%1:%2=%3")
                    .arg(mot.adresse())
                    .arg(QString::fromLatin1(mot.texte), QString::fromLatin1(mot.valeur));
    return mots;
}

// A text read as the restart reads it: runs of plain blocks, each followed by a block read
// otherwise; every run with what it leaves.
QStringList Series(const QByteArray& texte, TClassement classement) {
    QStringList lu;
    qsizetype debut = 0;
    qint64 ligne = 1;
    while (debut < texte.size()) {
        const TSerie serie = LireSerie(QByteArrayView(texte).sliced(debut), "100",
                                       ligne % 7 ? -1 : ligne % 5, ligne, classement);
        // Where the run starts, its bytes and its blocks, then each word it leaves with the line
        // that word came from.
        QString ligneLue =
            QString("%1+%2: %3 blocks").arg(debut).arg(serie.octets).arg(serie.blocs);
        for (int i = 0; i < serie.derniers.n; ++i)
            ligneLue += QString(" %1@%2")
                            .arg(QString::fromLatin1(serie.derniers.mots[size_t(i)].texte))
                            .arg(serie.lignes[size_t(i)]);
        lu << ligneLue;
        debut = texte.indexOf('\n', debut + serie.octets) + 1;
        ligne += serie.blocs + 1;
    }
    return lu;
}

} // namespace

// Three readings are held against one another: the full reading against results written out here,
// the quick scan against the full reading, and the runs of plain blocks under three ways of
// classifying bytes.
class TestProgramReader : public QObject {
    Q_OBJECT

private slots:
    void readsBlocksAsAControlDoes_data() {
        // These rows also serve the quick scan test, which works out its own expectation, so a
        // block added here is tried there too.
        QTest::addColumn<QByteArray>("bloc");
        QTest::addColumn<QString>("rendu");
        // A letter is enough to start a new word, with no blank before it. Columns count from 1:
        // N10 fills 1 to 3, so G01 stands at 4 and X at 7.
        QTest::newRow("words packed")
            << QByteArray("N10G01X-12.5Y.5F200")
            << "A1:N10=10 A4:G01=01 A7:X-12.5=-12.5 A13:Y.5=.5 A16:F200=200";
        // The text keeps the blank as written while the value drops it, so "G 01" has the value
        // "01".
        QTest::newRow("blanks inside a word")
            << QByteArray("G 01 X 10.") << "A1:G 01=01 A6:X 10.=10.";
        QTest::newRow("program numbers") << QByteArray(":0100 (TOP)") << "A1::0100=0100 (7:TOP";
        QTest::newRow("lower case stays as written") << QByteArray("g0 x1") << "A1:g0=0 A4:x1=1";
        // The slash and its digit give the skip number, not a word, yet they still count for the
        // columns: N stands at 4.
        QTest::newRow("block skip") << QByteArray("/2 N20 M01") << "/2 A4:N20=20 A8:M01=01";
        // A slash inside a comment is plain text, and the semicolon takes the rest of the line as
        // a comment of its own.
        QTest::newRow("comments") << QByteArray("T1 M6 (1/2\" DRILL) ; next")
                                  << "A1:T1=1 A4:M6=6 (7:1/2\" DRILL ;20: next";
        QTest::newRow("comment left open") << QByteArray("G0 (NO END") << "A1:G0=0 (4:NO END...";
        // A sign before a bracket or variable belongs to the value, which stays text: nothing is
        // calculated here.
        QTest::newRow("variables and expressions")
            << QByteArray("X#100 Z-[#1+#2] R#[#3]")
            << "A1:X#100=#100 A7:Z-[#1+#2]=-[#1+#2] A17:R#[#3]=#[#3]";
        // The whole assignment is one word, with its inner blanks. The value starts after the
        // first "#", and the blank before the comment is dropped.
        QTest::newRow("assignment") << QByteArray("#100 = #101 + 1 (COUNT)")
                                    << "F1:#100 = #101 + 1=100 = #101 + 1 (17:COUNT";
        // IF takes its bracketed condition as value, and GOTO starts a second keyword without a
        // blank between them.
        QTest::newRow("macro statements")
            << QByteArray("IF[#1EQ0]GOTO10") << "K1:IF[#1EQ0]=[#1EQ0] K10:GOTO10=10";
        // A percent sign after blanks still makes a percent line, and the rest of it, G71
        // included, gives no words.
        QTest::newRow("percent line") << QByteArray("  %NAME G71 *") << "%";
        QTest::newRow("a letter with no value")
            << QByteArray("G28 U W0") << "A1:G28=28 A5:U= A7:W0=0";
        // A character that fits no word becomes an entry of its own with an empty value, and
        // reading goes on with C2 right after it.
        QTest::newRow("characters of no word")
            << QByteArray("G1 X1,C2 *") << "A1:G1=1 A4:X1=1 I6:,= A7:C2=2 I10:*=";
        // Unlike "X 10.", a sign followed by a blank does not reach the number: X stays without
        // value, and the sign and the digit are each left over.
        QTest::newRow("a sign alone") << QByteArray("X- 5") << "A1:X= I2:-= I4:5=";
        QTest::newRow("CR LF end") << QByteArray("M30\r") << "A1:M30=30";
    }
    void readsBlocksAsAControlDoes() {
        QFETCH(QByteArray, bloc);
        QFETCH(QString, rendu);
        // Comparing with a list of one also proves that the line gave exactly one block.
        QCOMPARE(Lire(bloc + "\n"), QStringList{rendu});
    }

    // Numbers as written; expressions and variables are no numbers.
    void readsNumbers() {
        QBuffer source;
        source.setData("X-12.5 Y.5 Z10. F+3 R#1 Q[2] P\n");
        source.open(QIODevice::ReadOnly);
        TLecteurProgramme lecteur(source);
        TBloc bloc;
        QVERIFY(lecteur.suivant(bloc));
        QStringList nombres;
        // nombre() is empty for the last three words, a variable, a bracket and a bare letter;
        // these show as "-". The plus of F+3 is accepted and leaves 3.
        for (const TMot& mot : bloc.mots)
            nombres << (mot.nombre() ? QString::number(*mot.nombre()) : "-");
        QCOMPARE(nombres, (QStringList{"-12.5", "0.5", "10", "3", "-", "-", "-"}));
        // "X-12.5 Y.5 " takes eleven characters, which puts Z at column 12. A letter the block
        // lacks gives a null pointer, so callers must test before using it.
        QCOMPARE(bloc.mot('Z')->colonne, 12);
        QVERIFY(!bloc.mot('W'));
    }

    // Line numbers and byte offsets stay right across the reads of a large program, a last
    // line without its end, and a line no control would take.
    void keepsItsPlaceAcrossReads() {
        QByteArray programme("%\nO1234\n");
        QList<qint64> debuts{0, 2};
        // The loop adds a little over four million bytes, more than the reader's buffer holds, so
        // lines are bound to fall across two reads. Each start is noted before its line is added.
        for (int n = 0; n < 200000; ++n) {
            debuts << programme.size();
            programme += "N" + QByteArray::number(n) + " G1 X1.5 Y-2.\r\n";
        }
        debuts << programme.size();
        // One just over the limit, one longer than the reader's buffer.
        programme += QByteArray(TLecteurProgramme::kLigneMax + 10, 'X') + "\n";
        debuts << programme.size();
        programme += QByteArray(3 * 1024 * 1024, 'Y') + "\n";
        debuts << programme.size();
        programme += "M30";

        QBuffer source;
        source.setData(programme);
        source.open(QIODevice::ReadOnly);
        TLecteurProgramme lecteur(source);
        TBloc bloc;
        QList<qint64> lus;
        // Where the next block must begin. Matching each start with the end of the block before
        // proves that no byte is skipped or read twice.
        qint64 suite = 0;
        int tronques = 0;
        while (lecteur.suivant(bloc)) {
            QCOMPARE(bloc.ligne, qint64(lus.size()) + 1);
            QCOMPARE(bloc.debut, suite);
            lus << bloc.debut;
            suite = bloc.suite;
            // A line over the limit is cut to kLigneMax characters but remains one block with one
            // number, and suite still points past the whole line; the comparison with debuts would
            // fail otherwise.
            if (bloc.tronque) {
                ++tronques;
                QCOMPARE(bloc.texte.size(), TLecteurProgramme::kLigneMax);
            }
            if (bloc.ligne == 1000) {
                QCOMPARE(bloc.texte, QByteArrayView("N997 G1 X1.5 Y-2."));
                QCOMPARE(*bloc.mot('Y')->nombre(), -2.0);
            }
        }
        QVERIFY(lecteur.erreur().isEmpty());
        // The two overlong lines and no others.
        QCOMPARE(tronques, 2);
        QCOMPARE(lus, debuts);
        // The failed call at the end leaves the last block in place. M30 has no line end, so its
        // suite is the size of the program itself.
        QCOMPARE(bloc.texte, QByteArrayView("M30"));
        QCOMPARE(suite, qint64(programme.size()));
    }

    // The quick scan takes exactly the blocks made of letters with numbers written out and of
    // comments, and finds in them the words the full reading finds.
    void quickScanFindsTheWordsOfPlainBlocks_data() {
        readsBlocksAsAControlDoes_data();
        // The second column is empty from here on because the test never reads it: what to expect
        // comes from the full reading.
        QTest::newRow("moves and a feed") << QByteArray("n41200 X-.5 y12. Z0 (PASS 3) f1200") << "";
        QTest::newRow("two letters") << QByteArray("N10 GOTO5") << "";
        QTest::newRow("a variable after a sign") << QByteArray("X-#1") << "";
        QTest::newRow("a bracket") << QByteArray("X[1]") << "";
        QTest::newRow("a stray number") << QByteArray("X1 23") << "";
        // The first number alone is longer than sixteen bytes, so its end cannot be found in one
        // step of that width.
        QTest::newRow("numbers across sixteen bytes")
            << QByteArray("X1234567890123456789.5Y-2 Z.25") << "";
        QTest::newRow("a number to the end") << QByteArray("N1 X12345678901234567") << "";
        // The same cases on longer lines, where the end of a number is found sixteen bytes at
        // a time.
        QTest::newRow("long: stray number") << QByteArray("N100 X1 23 Y2 F100") << "";
        QTest::newRow("long: a sign alone") << QByteArray("N100 X- 5 Y2 F100") << "";
        QTest::newRow("long: a sign at the end") << QByteArray("N100 X1 Y2 F100 Z-") << "";
        QTest::newRow("long: no value") << QByteArray("N100 G28 U W0 Z1 X") << "";
        QTest::newRow("long: keyword") << QByteArray("N100 GOTO5 X1.0 Y2") << "";
        QTest::newRow("long: blanks inside words") << QByteArray("n100 g 01 x -10. y\t-2") << "";
        // Fifteen times four bytes and four more make 64 exactly; the next row is one byte longer,
        // and the one after ends on a letter without value in the 64th byte.
        QTest::newRow("long: 64 bytes") << QByteArray("X1. ").repeated(15) + "Y2.5"
                                        << "";
        QTest::newRow("long: 65 bytes") << QByteArray("X1. ").repeated(15) + "Y2.55"
                                        << "";
        QTest::newRow("long: a letter last of 64") << QByteArray("X1. ").repeated(15) + "Y2 Z"
                                                   << "";
    }
    void quickScanFindsTheWordsOfPlainBlocks() {
        QFETCH(QByteArray, bloc);
        QBuffer source;
        source.setData(bloc + "\n");
        source.open(QIODevice::ReadOnly);
        TLecteurProgramme lecteur(source);
        // Without words the reader only cuts the block out. The scan then works from a block whose
        // words are still empty, and LireMots fills them afterwards for the comparison.
        lecteur.setMots(false);
        TBloc lu;
        QVERIFY(lecteur.suivant(lu));
        QVERIFY(lu.mots.empty());
        TSurvol survol;
        const bool pris = TLecteurProgramme::Survoler(lu, survol);
        TLecteurProgramme::LireMots(lu);
        // Whether the scan should take the block is worked out from the full reading: address
        // words only, no colon, variable or bracket, and not a percent line. An empty value does
        // not rule a block out.
        bool simple = !lu.pourcent;
        for (const TMot& mot : lu.mots)
            simple = simple && mot.genre == TGenreMot::Adresse && mot.lettre != ':' &&
                     !mot.valeur.contains('#') && !mot.valeur.contains('[');
        // Checked both ways: the scan must refuse what is not plain, and must not refuse what is.
        QCOMPARE(pris, simple);
        if (!pris)
            return;
        QStringList trouves;
        for (int i = 0; i < survol.n; ++i)
            trouves << QString("%1:%2=%3")
                           .arg(survol.mots[size_t(i)].adresse)
                           .arg(QString::fromLatin1(survol.mots[size_t(i)].texte),
                                QString::fromLatin1(survol.mots[size_t(i)].valeur));
        QCOMPARE(trouves, Adresses(lu));
        // All 26 letters are asked for, the absent ones too, so a letter wrongly marked present is
        // caught as well as one missed.
        for (char a = 'A'; a <= 'Z'; ++a) {
            const TMot* mot = lu.mot(a);
            QCOMPARE(survol.contient(a), mot != nullptr);
            if (mot)
                QCOMPARE(survol.mot(a)->texte, mot->texte);
        }
    }

    // Numbers read without the standard library's conversion come out as it gives them, to
    // the last bit and the sign of a zero.
    void readsNumbersAsTheLibraryDoes() {
        // Picked by hand: signed zeros, a point first or last, fifteen and sixteen digits, 2^53 +
        // 1, which no double holds exactly, and texts that are no number. "1e5" does count as one,
        // since from_chars takes exponents.
        QList<QByteArray> valeurs{"5.",
                                  "-0",
                                  "-0.",
                                  ".5",
                                  "-.5",
                                  "0.1",
                                  "00012.50",
                                  "+7",
                                  "123456789012345",
                                  "1234567890123456",
                                  "9007199254740993",
                                  "0.000000000000001",
                                  "1.2.3",
                                  ".",
                                  "-",
                                  "1e5",
                                  ""};
        // The fixed seed gives the same values on every run, so a failure can be repeated.
        QRandomGenerator hasard(29);
        for (int i = 0; i < 20000; ++i) {
            QByteArray v = QByteArray::number(hasard.bounded(Q_INT64_C(10000000000000000)));
            v = v.left(1 + int(hasard.bounded(16)));
            // The draw goes from 0 to one past the length: for "1234", 0 gives ".1234", 4 gives
            // "1234." and 5 leaves it without a point.
            if (const int point = int(hasard.bounded(v.size() + 2)); point <= v.size())
                v.insert(point, '.');
            valeurs << (hasard.bounded(2) ? "-" + v : v);
        }
        for (const QByteArray& v : valeurs) {
            // from_chars refuses a leading plus, so one is taken off first; a second plus still
            // makes the text no number.
            const QByteArrayView sans = v.startsWith('+') ? QByteArrayView(v).sliced(1) : v;
            double attendu = 0;
            const auto [fin, erreur] =
                std::from_chars(sans.data(), sans.data() + sans.size(), attendu);
            // The conversion must use up the whole text: for "1.2.3" it stops after "1.2", so no
            // number is expected.
            const bool nombre = !sans.isEmpty() && sans.front() != '+' && erreur == std::errc() &&
                                fin == sans.data() + sans.size();
            const std::optional<double> lu = NombreEcrit(v);
            QVERIFY2(lu.has_value() == nombre, v.constData());
            // Bytes are compared because == holds -0 and 0 to be equal and would miss a lost sign.
            if (nombre)
                QVERIFY2(std::memcmp(&*lu, &attendu, sizeof attendu) == 0, v.constData());
        }
    }

    // A state fed by the quick scan wherever it can be, the rest read word by word, is after
    // every block the state the full reading gives, on mills and lathes.
    void quickScanLeavesTheStateOfTheFullRead_data() {
        QTest::addColumn<QByteArray>("programme");
        QTest::addColumn<int>("machine");
        // Awkward blocks gathered in one program: letters without value, X given twice in a block,
        // numbers with a great many digits, lower case, a skipped block, and changes of units and
        // of absolute or incremental mode between moves.
        QByteArrayList programmes{
            "%\nO0001\nN1 G20 G90 G0 X1 Y2\nN2 x3. y-4 f20. s500\nN3 X Y5.5 (AN X ALONE)\n"
            "N4 G91\nN5 X1. Y1. F30.\n/N6 X.5 ; SKIPPED\nN7 G90 X123456789012345678.5\n"
            "N8 G21 X10\nN9 Z-1.000 H3 D4 S1200\nN10 X1 X2\nN11 U1. W2. X1234567890123456789012.5\n"
            "N12 G81 Z-2. R1. F100\nN13 X4.\nN14 G80\nN15 Z\nM30\n%\n"};
        const QStringList noms{"l01_turning.nc",         "l02_roughing_cycle.nc",
                               "l03_threading.nc",       "l04_nose_radius.nc",
                               "l05_g50_coordinates.nc", "l06_face_and_drill.nc",
                               "m01_pocket.nc",          "m02_contour_comp.nc",
                               "m03_offsets.nc",         "m04_rotation.nc",
                               "m05_macro.nc",           "m06_subprogram.nc",
                               "m07_external_sub.nc",    "m08_repeated_n.nc",
                               "m09_peck_tap.nc",        "m10_haas_inch.nc",
                               "m11_polar.nc",           "m12_scaling.nc",
                               "m13_local_shift.nc",     "m14_g92.nc",
                               "m15_modal_macro.nc",     "m16_incremental.nc"};
        for (const QString& nom : noms) {
            QFile fichier(QFINDTESTDATA("restarts/" + nom));
            QVERIFY2(fichier.open(QIODevice::ReadOnly), qPrintable(nom));
            programmes << fichier.readAll();
        }
        // Every program runs as mill and as lathe, 46 rows in all. The built-in one is entry 0, so
        // file names are one place behind: entry 1 is noms[0].
        for (qsizetype i = 0; i < programmes.size(); ++i)
            for (TMachine machine : {TMachine::Fraiseuse, TMachine::Tour})
                QTest::addRow("%s %s", i ? qPrintable(noms[i - 1]) : "edge cases",
                              machine == TMachine::Tour ? "lathe" : "mill")
                    << programmes[i] << int(machine);
    }
    void quickScanLeavesTheStateOfTheFullRead() {
        QFETCH(QByteArray, programme);
        QFETCH(int, machine);
        // Two buffers over the same bytes, each with its own position, so the two readers advance
        // independently.
        QBuffer complet(&programme);
        QBuffer rapide(&programme);
        complet.open(QIODevice::ReadOnly);
        rapide.open(QIODevice::ReadOnly);
        TLecteurProgramme lecteurComplet(complet);
        TLecteurProgramme lecteurRapide(rapide);
        lecteurRapide.setMots(false);
        TEtatModal attendu{TMachine(machine)};
        TEtatModal etat{TMachine(machine)};
        TBloc bloc;
        TBloc vite;
        TSurvol survol;
        int survoles = 0;
        while (lecteurComplet.suivant(bloc)) {
            QVERIFY(lecteurRapide.suivant(vite));
            attendu.lire(bloc);
            // Either step may turn the block down. It is then read word by word and given whole to
            // lire(), so a refusing lireSimple() must not leave it half applied.
            if (TLecteurProgramme::Survoler(vite, survol) && etat.lireSimple(vite, survol)) {
                ++survoles;
            } else {
                TLecteurProgramme::LireMots(vite);
                etat.lire(vite);
            }
            // rattraper() is called on a copy. etat itself goes on as the quick reading left it,
            // so the test covers long stretches without that call in between.
            TEtatModal vu = etat;
            vu.rattraper();
            QVERIFY2(EtatEtLignes(vu) == EtatEtLignes(attendu),
                     qPrintable(QString("line %1").arg(bloc.ligne)));
        }
        // Both readers must end together, or the quick one found a block too many.
        QVERIFY(!lecteurRapide.suivant(vite));
        // If every block had gone the slow way, the comparisons above would prove nothing about
        // the quick one.
        QVERIFY(survoles > 0);
    }

    // Runs of plain blocks are found the same whether their bytes are classified thirty-two,
    // sixteen or one at a time: every kind of byte, at every place against the 64-byte blocks.
    void plainRunsAreFoundTheSameByEveryClassification() {
        const QByteArrayList plats{" X12.5", " Y-0.25", " Z",     " Z+3.", " F1200",
                                   " F1200", " F800.",  " I.5",   " J-2",  " K3",
                                   " R4.5",  "  X1Y2",  " X100.", " N100", " F1200.000001"};
        // Pieces to disturb a line, a byte outside ASCII among them. Nothing here says what a run
        // makes of each: the classifications only have to agree.
        const QByteArrayList autres{"G1",
                                    "x1",
                                    "(C)",
                                    "\r",
                                    " 23",
                                    " -",
                                    "X-",
                                    "\t",
                                    "%",
                                    "FF",
                                    "F",
                                    "N 100",
                                    "N0100",
                                    "/",
                                    "X1234567890123456",
                                    "N99.999999999999999",
                                    "\x80",
                                    "#1"};
        QRandomGenerator hasard(41);
        QByteArray texte;
        for (int i = 0; i < 30000; ++i) {
            // About one line in fifty goes without its N word and so starts with a blank.
            QByteArray ligne = hasard.bounded(50) ? "N" + QByteArray::number(i) : QByteArray();
            for (int mots = int(hasard.bounded(1, 6)); mots > 0; --mots)
                ligne += plats[hasard.bounded(plats.size())];
            // About one line in twelve gets an odd piece at any place, inside a word or at either
            // end included.
            if (hasard.bounded(12) == 0)
                ligne.insert(hasard.bounded(ligne.size() + 1),
                             autres[hasard.bounded(autres.size())]);
            // Four copies without a line end between them make lines long enough to cross several
            // 64-byte blocks, with N words in the middle.
            if (hasard.bounded(200) == 0)
                ligne = ligne.repeated(4);
            texte += ligne + '\n';
        }
        const QStringList large = Series(texte, TClassement::Large);
        // Many runs mean that they were often broken off and started again; one long run would
        // compare equal without testing much.
        QVERIFY(large.size() > 1000);
        // Each entry holds offsets, counts, words and lines, so a run ending one block early under
        // one classification already shows as a difference.
        QCOMPARE(Series(texte, TClassement::Sse2), large);
        QCOMPARE(Series(texte, TClassement::Octets), large);
    }

    void saysWhenTheSourceCannotBeRead() {
        QBuffer ferme; // never opened: every read fails
        TLecteurProgramme lecteur(ferme);
        TBloc bloc;
        // suivant() gives false at the normal end as well; only erreur(), empty after a complete
        // reading, tells the two apart.
        QVERIFY(!lecteur.suivant(bloc));
        QVERIFY(!lecteur.erreur().isEmpty());
    }
};

TARVELON_TEST_MAIN(TestProgramReader)
#include "test_program_reader.moc"
