// A drip-feed restarted in the middle of a program: the stream's preamble leaves the machine in
// the state the whole program leaves it at the restart block, group by group and position; the
// restarts that cannot be made safe are refused with their reason and line; the command line's
// --dry-run and refusals.

#include "program/Restart.h"
#include "tests/support/ModalText.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// QFINDTESTDATA gives an empty string when it finds no such program. The file then fails to open,
// and Reprise hands Reprendre a null source.
QString Programme(const QString& nom) {
    return QFINDTESTDATA("restarts/" + nom);
}

std::optional<TPointReprise> PointDe(const QString& texte) {
    if (texte.startsWith("T"))
        return TPointReprise::Outil(texte);
    if (texte.startsWith("LINE "))
        return TPointReprise::Ligne(texte.mid(5));
    return TPointReprise::Numero(texte);
}

// The point must be one that PointDe can read: its optional is dereferenced with no test. Texts
// that may be wrong go through PointDe itself, as readsRestartPoints does.
TReprise Reprise(const QString& fichier, const QString& point) {
    return Reprendre(
        [&]() -> std::unique_ptr<QIODevice> {
            // Each call opens the file anew, so every source handed out starts at the first byte.
            // A file that does not open gives null.
            auto source = std::make_unique<QFile>(fichier);
            return source->open(QIODevice::ReadOnly) ? std::move(source) : nullptr;
        },
        *PointDe(point));
}

// What a control holds, as text to compare: every modal group (a group the program never set
// reads as its cancelled form, which is what the preamble writes), the words that carry on,
// the shifts and the position.
QStringList Etat(const TEtatModal& etat) {
    // The entries are indexed by TGroupe's own numbers: a group added or moved in that enumeration
    // must be added or moved here too, or a cancelled form lands on the wrong group. An empty
    // entry is a group with no cancelled form to compare, so one left unset stays empty in the
    // text.
    static const char* const annules[] = {"",    "",    "",    "",      "",    "", "",
                                          "G49", "G40", "G80", "",      "",    "", "",
                                          "G69", "G50", "G15", "G13.1", "G67", ""};
    QStringList lignes;
    for (int g = 0; g < int(TGroupe::Nombre); ++g) {
        QByteArray code = etat.groupe(TGroupe(g)).code;
        // The scaling group gets its G50 only on a mill. On a lathe G50 sets coordinates, as the
        // refusal for l05_g50_coordinates.nc shows, so writing it there as a cancelled form would
        // be false; the group stays empty.
        if (code.isEmpty() && (etat.machine() == TMachine::Fraiseuse || g != int(TGroupe::Echelle)))
            code = annules[g];
        lignes << QString("group %1 %2").arg(g).arg(QString::fromLatin1(code));
    }
    // These words are compared as they are written, not as numbers: F800 and F800. would differ.
    // The stream therefore has to restore a word in the program's own spelling.
    for (const TValeurModale* v : {&etat.avance, &etat.vitesse, &etat.outil, &etat.outilSuivant,
                                   &etat.hauteur, &etat.plafond})
        lignes << QString::fromLatin1(v->code);
    for (int axe = 0; axe < TEtatModal::kAxes; ++axe) {
        lignes << QString("shift %1 %2").arg(axe).arg(etat.decalage[size_t(axe)]);
        // Four decimals keep the rounding of summed moves out of the comparison. An axis whose
        // position is not known reads "?", so a position the preamble fails to restore differs
        // from a known one instead of passing as 0.
        lignes << QString("%1 %2")
                      .arg(TEtatModal::kNomsAxes[axe])
                      .arg(etat.positionConnue(axe)
                               ? QString::number(etat.position[size_t(axe)], 'f', 4)
                               : QString("?"));
    }
    return lignes;
}

// The state after the restart block when the whole program is read.
TEtatModal EtatDuProgramme(const QString& fichier, const TReprise& reprise) {
    // The start is the state that the result holds for the point just before the restart block, so
    // the result must not be one with an empty etat. Only the restart block is then read into it.
    // Whether that starting state is itself right is checked by
    // runsOfPlainBlocksLeaveTheStateOfEveryBlockRead, against BlocParBloc.
    TEtatModal etat = *reprise.etat;
    QFile source(fichier);
    source.open(QIODevice::ReadOnly);
    TLecteurProgramme lecteur(source);
    TBloc bloc;
    // The blocks before the restart are passed over without being read into the state, which
    // already counts them; reading them again would add incremental moves twice.
    while (lecteur.suivant(bloc))
        if (bloc.ligne == reprise.ligne) {
            etat.lire(bloc);
            break;
        }
    return etat;
}

// The state after the restart block when the restart stream is read.
TEtatModal EtatDuFlux(const QByteArray& flux, const TReprise& reprise) {
    const qint64 restart = reprise.preambule.count('\n') + 1;
    QBuffer source;
    source.setData(flux);
    source.open(QIODevice::ReadOnly);
    TLecteurProgramme lecteur(source);
    // The state starts blank, with nothing but the machine taken from the result. What the stream
    // does not set stays unset, and so shows up in Etat.
    TEtatModal etat(reprise.machine);
    TBloc bloc;
    // The restart block is read too, since EtatDuProgramme also reads it: the two states are taken
    // at the same place, after it. The first block beyond it ends the loop unread.
    while (lecteur.suivant(bloc) && bloc.ligne <= restart)
        etat.lire(bloc);
    return etat;
}

// The restart block and the state before it as a reading of every block word by word gives
// them, with none of the quick scans: the line of the point's occurrence (0: none), and the
// blocks of the main program that match it.
struct TAttendu {
    // ligne and debut, the byte where the block starts, keep these zeros when nothing matches.
    // trouves goes on counting after the block wanted, so it tells a point that repeats. etat is
    // filled only when the wanted occurrence is met, and its emptiness is what the test looks at.
    qint64 ligne = 0;
    qint64 debut = 0;
    int trouves = 0;
    std::optional<TEtatModal> etat;
};

// This is the reference for the runs test, so it must stay plain: one pass, each block read into
// the state, no shortcut shared with Reprendre. The machine has to be given, as the same G code
// may mean another thing on a lathe.
TAttendu BlocParBloc(const QByteArray& programme, const TPointReprise& point, TMachine machine) {
    QBuffer source;
    source.setData(programme);
    source.open(QIODevice::ReadOnly);
    TLecteurProgramme lecteur(source);
    TEtatModal etat(machine);
    TAttendu attendu;
    TBloc bloc;
    bool fin = false;
    qint64 outil = -1;
    while (!fin && lecteur.suivant(bloc)) {
        const TMot* n = bloc.mot('N');
        const std::optional<double> v = n ? n->nombre() : std::nullopt;
        // The T is noted before the match is tried, so "T2 M6" in one block matches T2, and so
        // does an M6 alone after a T2 given in an earlier block. A T with no number gives -1.
        if (const TMot* t = bloc.mot('T'))
            outil = qint64(t->nombre().value_or(-1));
        const TMot* m = bloc.mot('M');
        bool correspond = false;
        switch (point.genre) {
        case TPointReprise::Genre::Ligne:
            correspond = bloc.ligne == point.valeur;
            break;
        case TPointReprise::Genre::Numero:
            // The number is compared by value, not by spelling: N100., N 100 and N+00100 all count
            // as 100.
            correspond = v && qint64(*v) == point.valeur;
            break;
        case TPointReprise::Genre::Outil: // a mill's tool change
            correspond = m && m->valeur == "6" && outil == point.valeur;
            break;
        }
        // An occurrence of 0 means that none was asked for, and qMax makes it the first. The count
        // rises only on a match, through the short circuit. With N100:2 the first match brings it
        // to 1 and is passed, the second brings it to 2 and is kept.
        if (correspond && ++attendu.trouves == qMax(1, point.occurrence)) {
            attendu.ligne = bloc.ligne;
            attendu.debut = bloc.debut;
            // The copy must be taken before the block is read into etat: what a restart needs is
            // the state that the block finds, not the one it leaves.
            attendu.etat = etat;
        }
        etat.lire(bloc);
        // The M30 block is itself matched and read, then the loop ends. Blocks after it, such as
        // subprograms, count neither for the state nor for the number of matches.
        fin = m && m->valeur == "30";
    }
    return attendu;
}

// Long runs of plain blocks, as a contour's moves are: N numbers from depart, blanks or none
// between words, a Z now and then, a feed on every block.
QByteArray Serie(int depart, int blocs, const char* avance = "F1200") {
    // The texts come from i alone, so a row is the same on every run. With depart 100000, i = 1
    // gives "N100001 X3.700 Y-5.30 F1200", i = 7 adds a Z and gives "N100007 X25.900 Y-37.10 Z-2.7
    // F1200", and i = 11 drops the blanks before X and Y: "N100011X40.700Y-58.30 F1200".
    QByteArray texte;
    for (int i = 0; i < blocs; ++i) {
        const QByteArray x = QByteArray::number((i * 37) % 2000 / 10.0, 'f', 3);
        const QByteArray y = QByteArray::number((i * 53) % 1500 / -10.0, 'f', 2);
        texte += 'N' + QByteArray::number(depart + i) +
                 (i % 11 ? " X" + x + " Y" + y : "X" + x + "Y" + y);
        if (i % 7 == 0)
            texte += " Z-" + QByteArray::number(i % 5) + '.' + QByteArray::number(i % 10);
        texte += QByteArray(" ") + avance + '\n';
    }
    return texte;
}

QByteArray ProgrammeEnSeries(const QByteArrayList& parties, bool fin = true) {
    QByteArray texte = "%\nO1000 (RUNS)\nN1 G21 G17 G40 G49 G80 G90 G94\nN2 T1 M6\n"
                       "N3 G54 G0 X0. Y0. S5000 M3\nN4 G43 H1 Z5. M8\nN5 G1 Z-1. F300\n" +
                       parties.join();
    return fin ? texte + "N9000 G0 Z50.\nN9010 M5\nM30\n%\n" : texte;
}

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot of the same name ending
// in _data. The first test checks that the stream rebuilds the state held in the result, the runs
// test checks that this state is the true one; neither is enough alone.
class TestRestart : public QObject {
    Q_OBJECT

private slots:
    void restartRebuildsTheStateOfTheWholeProgram_data() {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<QString>("point");
        // Every point here must be accepted. Several of these files also appear among the refusals
        // with another point: m01_pocket.nc restarts at N160 and N190 but not at N170, inside a
        // canned cycle. N30 of m08_repeated_n.nc needs its ":2", since it appears twice.
        const QList<std::pair<const char*, QStringList>> points{
            {"m01_pocket.nc", {"N80", "N90", "N130", "N160", "N190", "LINE 10"}},
            {"m02_contour_comp.nc", {"N140", "N150", "T4"}},
            {"m03_offsets.nc", {"N90", "N100", "N180"}},
            {"m04_rotation.nc", {"N110", "N120"}},
            {"m05_macro.nc", {"N50", "N60"}},
            {"m06_subprogram.nc", {"N70", "N110"}},
            {"m07_external_sub.nc", {"N60", "N70"}},
            {"m08_repeated_n.nc", {"N30:2", "T8", "N70:1"}},
            {"m09_peck_tap.nc", {"N90", "N150", "T10"}},
            {"m10_haas_inch.nc", {"T2", "N150", "N60"}},
            {"m11_polar.nc", {"N100", "N110"}},
            {"m12_scaling.nc", {"N120", "N140"}},
            {"m13_local_shift.nc", {"N110", "N130", "N160"}},
            {"m15_modal_macro.nc", {"N90", "N110"}},
            {"m16_incremental.nc", {"N90", "N100", "N110"}},
            {"l01_turning.nc", {"N70", "N120", "N150", "N200", "T2"}},
            {"l02_roughing_cycle.nc", {"N150", "N190", "T3"}},
            {"l03_threading.nc", {"N60", "N100", "N120"}},
            {"l04_nose_radius.nc", {"N120", "N130"}},
            {"l06_face_and_drill.nc", {"T7", "N130", "N210"}},
        };
        for (const auto& [fichier, liste] : points)
            for (const QString& point : liste)
                QTest::addRow("%s %s", fichier, qPrintable(point)) << fichier << point;
    }
    void restartRebuildsTheStateOfTheWholeProgram() {
        QFETCH(QString, fichier);
        QFETCH(QString, point);
        const QString chemin = Programme(fichier);
        const TReprise reprise = Reprise(chemin, point);
        // This check has to come first: a refused result has no preamble, and EtatDuProgramme
        // needs the state of an accepted one.
        QCOMPARE(reprise.refus, QString());

        QFile programme(chemin);
        QVERIFY(programme.open(QIODevice::ReadOnly));
        QBuffer flux;
        flux.open(QIODevice::WriteOnly);
        QString erreur;
        QVERIFY(EcrireReprise(reprise, programme, flux, erreur));

        // The preamble names where it restarts and what each of its blocks restores; the
        // program follows from its restart block, byte for byte.
        const QList<QByteArray> preambule = reprise.preambule.split('\n');
        QCOMPARE(preambule.first(), QByteArray("%"));
        // The text compared is the point as it was read back, not as the row spells it.
        QVERIFY2(preambule[1].endsWith("(RESTART AT " + PointDe(point)->texte + ")"), preambule[1]);
        // The loop starts after the "%" and the title, and leaves out the last piece of the split,
        // which is what follows the preamble's last line end.
        for (qsizetype i = 2; i < preambule.size() - 1; ++i)
            QVERIFY2(preambule[i].endsWith(')') && preambule[i].contains(" ("), preambule[i]);
        programme.seek(0);
        // debut is an offset in bytes, so the tail is compared without being split into lines: any
        // change to line ends or blanks would fail here.
        QCOMPARE(flux.data().mid(reprise.preambule.size()), programme.readAll().mid(reprise.debut));

        QCOMPARE(Etat(EtatDuFlux(flux.data(), reprise)), Etat(EtatDuProgramme(chemin, reprise)));
    }

    void unsafeRestartsAreRefusedWithTheirReason_data() {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("refus");
        // Where a mode or a cycle is the reason, the line in the message is the one that turned it
        // on, not the restart's. The messages are compared whole, so a change of wording in the
        // library must be made here as well.
        QTest::newRow("inside a canned cycle") << "m01_pocket.nc"
                                               << "N170"
                                               << "CANNED CYCLE G81 ACTIVE LINE 18";
        QTest::newRow("cutter compensation on") << "m02_contour_comp.nc"
                                                << "N80"
                                                << "G41 ACTIVE LINE 9";
        QTest::newRow("a new work offset, then a cut") << "m03_offsets.nc"
                                                       << "N150"
                                                       << "POSITION UNKNOWN AFTER LINE 16";
        QTest::newRow("rotation on") << "m04_rotation.nc"
                                     << "N80"
                                     << "G68 ACTIVE LINE 7";
        QTest::newRow("a macro variable set before") << "m05_macro.nc"
                                                     << "N120"
                                                     << "MACRO VARIABLE #100 SET LINE 10";
        QTest::newRow("inside a subprogram") << "m06_subprogram.nc"
                                             << "N1020"
                                             << "N1020 IS IN A SUBPROGRAM LINE 22";
        QTest::newRow("a call to a subprogram not in the file")
            << "m07_external_sub.nc"
            << "N90"
            << "M98 P9001 NOT IN THE FILE LINE 10";
        QTest::newRow("a number that repeats") << "m08_repeated_n.nc"
                                               << "N30"
                                               << "N30 APPEARS 2 TIMES SAY N30:1 TO N30:2";
        QTest::newRow("no such occurrence") << "m08_repeated_n.nc"
                                            << "N30:3"
                                            << "N30:3 NOT IN THE PROGRAM";
        QTest::newRow("no such block") << "m01_pocket.nc"
                                       << "N999"
                                       << "N999 NOT IN THE PROGRAM";
        QTest::newRow("polar coordinates on") << "m11_polar.nc"
                                              << "N70"
                                              << "G16 ACTIVE LINE 7";
        QTest::newRow("scaling on") << "m12_scaling.nc"
                                    << "N90"
                                    << "G51 ACTIVE LINE 7";
        QTest::newRow("a G92 zero") << "m14_g92.nc"
                                    << "N70"
                                    << "G92 COORDINATE SET CANNOT BE REPLAYED LINE 5";
        QTest::newRow("a modal macro on") << "m15_modal_macro.nc"
                                          << "N70"
                                          << "G66 ACTIVE LINE 7";
        QTest::newRow("an incremental cycle") << "m16_incremental.nc"
                                              << "N60"
                                              << "CANNED CYCLE G81 ACTIVE LINE 7";
        QTest::newRow("inside a roughing contour") << "l02_roughing_cycle.nc"
                                                   << "N120"
                                                   << "INSIDE ROUGHING CYCLE CONTOUR LINE 10";
        QTest::newRow("a threading pass without its cycle") << "l03_threading.nc"
                                                            << "N80"
                                                            << "TURNING CYCLE G92 ACTIVE LINE 8";
        QTest::newRow("nose radius compensation on") << "l04_nose_radius.nc"
                                                     << "N90"
                                                     << "G42 ACTIVE LINE 9";
        QTest::newRow("a lathe's G50 zero") << "l05_g50_coordinates.nc"
                                            << "N60"
                                            << "G50 COORDINATE SET CANNOT BE REPLAYED LINE 4";
        QTest::newRow("a tool never used") << "l01_turning.nc"
                                           << "T9"
                                           << "T9 NOT IN THE PROGRAM";
    }
    void unsafeRestartsAreRefusedWithTheirReason() {
        QFETCH(QString, fichier);
        QFETCH(QString, point);
        QFETCH(QString, refus);
        const TReprise reprise = Reprise(Programme(fichier), point);
        QCOMPARE(reprise.refus, refus);
        // A refusal leaves no part of a preamble behind that could be sent by mistake.
        QVERIFY(reprise.preambule.isEmpty());
    }

    // A long program is read in runs of plain blocks taken whole: the restart it builds is the
    // one a reading of every block gives, wherever the point, whatever a run holds.
    void runsOfPlainBlocksLeaveTheStateOfEveryBlockRead_data() {
        QTest::addColumn<QByteArray>("programme");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("refus");
        // The N numbers of the runs, 100000 to 102999 and 200000 to 201999, stay clear of the
        // points asked for. N100 is thus found only where a row puts it, and a run can be used
        // twice without making the point ambiguous.
        const QByteArray a = Serie(100000, 3000);
        const QByteArray b = Serie(200000, 2000);
        const QByteArray cible = "N100 X5. Y6. F1200\n";
        QTest::newRow("the restart in the middle of a run")
            << ProgrammeEnSeries({a, cible, b}) << "N100"
            << "";
        // The digits of the point also stand in X and Y values before the block. Only those after
        // an N may count; any other would give the wrong block or a false "APPEARS" refusal.
        QTest::newRow("the point's digits inside X and Y values")
            << ProgrammeEnSeries({a, "N150001 X32394280. Y-1.32394280\nN150002 X1.032394280\n", b,
                                  "N32394280 X5. Y6.\n", a})
            << "N32394280"
            << "";
        QTest::newRow("leading zeros and a sign on the N")
            << ProgrammeEnSeries({a, "N+0032394280 X5. Y6.\n", b}) << "N32394280"
            << "";
        QTest::newRow("a point after the N") << ProgrammeEnSeries({a, "N100. X5.\n", b}) << "N100"
                                             << "";
        QTest::newRow("a blank after the N")
            << ProgrammeEnSeries({a, "N 100 X5. Y6.\n", b}) << "N100"
            << "";
        // The block answers to its first N, 7. Were its N100 counted as well, the point would
        // appear twice with cible, and the restart would be refused.
        QTest::newRow("a block with two N")
            << ProgrammeEnSeries({a, "N7 N100 X4. Y4.\n", b, cible, a}) << "N100"
            << "";
        // The state wanted has F900, from the block before. The F1200 of cible and of the blocks
        // after it must not have reached it.
        QTest::newRow("first of a run")
            << ProgrammeEnSeries({a, "N60 G1 X1. Y1. F900\n", cible, b}) << "N100"
            << "";
        QTest::newRow("last of a run") << ProgrammeEnSeries({a, cible, "N60 G0 Z5.\n", b}) << "N100"
                                       << "";
        QTest::newRow("last of the file, with no line end")
            << ProgrammeEnSeries({a, "N100 X5. Y6. F1200"}, false) << "N100"
            << "";
        QTest::newRow("a line in a run") << ProgrammeEnSeries({a, b}) << "LINE 1500"
                                         << "";
        QTest::newRow("a tool after runs")
            << ProgrammeEnSeries({a, "N60 G0 Z50.\nN70 T2 M6\nN80 G0 X1. Y1.\n", b}) << "T2"
            << "";
        QByteArray crlf = ProgrammeEnSeries({a, cible, b});
        // Each line grows by one byte, so the debut compared by the test is right only if the CRs
        // before the block are counted.
        crlf.replace("\n", "\r\n");
        QTest::newRow("CR LF lines") << crlf << "N100"
                                     << "";
        QTest::newRow("a CR LF line inside a run")
            << ProgrammeEnSeries({a, "N150000 X1.5 Y2.5\r\n", Serie(150001, 50), cible, b})
            << "N100"
            << "";
        QTest::newRow("lower case")
            << ProgrammeEnSeries({a, "n150000 x7. y8. z-3. f800\n", "n100 x5. y6.\n", b}) << "N100"
            << "";
        QTest::newRow("an incremental section inside a run")
            << ProgrammeEnSeries({a, "N60 G91\n", Serie(150000, 500), "N70 G90\n", b, cible})
            << "N100"
            << "";
        // Under G91 each value adds to the position, so the one wanted is the sum of 500 blocks on
        // top of the last absolute one. A block missed or read twice changes it, whereas in the
        // row above the absolute moves of b hide such a slip.
        QTest::newRow("the restart in an incremental section")
            << ProgrammeEnSeries({a, "N60 G91\n", Serie(150000, 500), cible, "N70 G90\n", b})
            << "N100"
            << "";
        QTest::newRow("a canned cycle across a run")
            << ProgrammeEnSeries(
                   {a, "N60 G99 G81 Z-2. R1. F100\n", Serie(150000, 500), "N70 G80\n", cible, b})
            << "N100"
            << "";
        QTest::newRow("the restart in a canned cycle")
            << ProgrammeEnSeries(
                   {a, "N60 G99 G81 Z-2. R1. F100\n", Serie(150000, 500), cible, "N70 G80\n", b})
            << "N100"
            << "CANNED CYCLE G81 ACTIVE LINE 3008";
        // The first block is 68 bytes long, and its X8.5 starts right after the first 64. The two
        // blocks that follow give no X, so the state at N100 must still have X at 8.5; a reading
        // that stopped at 64 bytes would leave it at 7.
        QTest::newRow("a line longer than 64 bytes")
            << ProgrammeEnSeries({a,
                                  "N150000 X1. Y1. X2. Y2. X3. Y3. X4. Y4. X5. Y5. X6. Y6. X7. "
                                  "Y7. X8.5\n",
                                  "N150001 Y3.\nN150002 Y4. F1200\n", cible, b})
            << "N100"
            << "";
        // A block cut where the reader stops reading it: what follows is not the block's.
        QTest::newRow("a line longer than the reader reads")
            << ProgrammeEnSeries({a, "N150000 " + QByteArray("X1. ").repeated(70000) + "X9.\n",
                                  "N150001 Y3.\n", cible, b})
            << "N100"
            << "";
        // X has sixteen characters and Z seventeen after its sign. Neither axis is given again
        // before N100, so both values must reach the state intact.
        QTest::newRow("a number of sixteen characters")
            << ProgrammeEnSeries({a, "N150000 X1234567890.12345 Y1. Z-2.000000000000000\n",
                                  "N150001 Y3.\n", cible, b})
            << "N100"
            << "";
        QTest::newRow("signs, words alone and numbers apart")
            << ProgrammeEnSeries(
                   {a, "N150000 X+1. Y-.5 Z\nN150001 X- 1. Y2 3\nN150002 Y\n", cible, b})
            << "N100"
            << "POSITION UNKNOWN AFTER LINE 5"; // the Z alone
        // The feed leaves F1200 for one block and returns to it, so the last value alone does not
        // tell that it changed on the way.
        QTest::newRow("a feed that changes and comes back")
            << ProgrammeEnSeries({a, "N150000 X1. F800\n", Serie(150001, 300), cible, b}) << "N100"
            << "";
        QTest::newRow("the feed set before the run")
            << ProgrammeEnSeries({"N6 G1 X0. F1200\n", a, cible, b}) << "N100"
            << "";
        // F800 and F800. are one number in two spellings, and F alone has no number. The feed
        // expected at N100 is the F1200 of the thirty blocks before it, not one of the spellings
        // that follow.
        QTest::newRow("the feed changing on every block")
            << ProgrammeEnSeries({Serie(100000, 10, "F800"), Serie(100010, 10, "F800."),
                                  Serie(100020, 1, "F"), Serie(100021, 30, "F1200"), cible,
                                  Serie(100051, 3, "F1200.0"), Serie(100054, 40, "F-1200")})
            << "N100"
            << "";
        // The restart block's F lies in the 64 bytes before its N's digits: the run, which
        // stops at the block, must not take the F.
        QByteArray avantCible = "N150000 F1200";
        // From 13 bytes, ten " X1." bring the line to 53, where a further one would pass 56.
        while (avantCible.size() + 4 <= 56)
            avantCible += " X1.";
        avantCible += QByteArray(56 - avantCible.size(), '5') + '\n';
        QTest::newRow("a feed before the N of the restart block")
            << ProgrammeEnSeries({a, "N60 G0 Z5.\n", avantCible, "X1. F800 N100\n", b}) << "N100"
            << "";
        QTest::newRow("an N repeated") << ProgrammeEnSeries({a, cible, b, cible, a}) << "N100"
                                       << "N100 APPEARS 2 TIMES SAY N100:1 TO N100:2";
        QTest::newRow("its second occurrence")
            << ProgrammeEnSeries({a, cible, b, cible, a}) << "N100:2"
            << "";
        // The number is so near 100 that the closest double is 100 itself. BlocParBloc therefore
        // counts it as N100, and Reprendre must do the same although the digits differ.
        QTest::newRow("an N that reads as the point's")
            << ProgrammeEnSeries({a, "N99.99999999999999999 X1.\n", b, cible}) << "N100"
            << "N100 APPEARS 2 TIMES SAY N100:1 TO N100:2";
        QTest::newRow("no such N") << ProgrammeEnSeries({a, b}) << "N100"
                                   << "N100 NOT IN THE PROGRAM";
        // A lathe's turning cycle keeps the blocks after it from being taken whole.
        const QByteArray tour = "%\nO2000 (LATHE)\nN1 G21 G18 G40 G80 G99\nN2 T0101\n"
                                "N3 G97 S800 M3\nN4 G0 X50. Z2.\n";
        // On a lathe G90 is the turning cycle, not absolute positioning, and the blocks with an X
        // alone repeat it until the G0 of N70 ends it. The restart comes after that, so it is
        // accepted.
        QTest::newRow("a lathe's turning cycle across a run")
            << tour + Serie(100000, 2000, "F.2") +
                   "N60 G90 X40. Z-20. F.25\nX38.\nX36.5\nX35.\nN70 G0 Z5.\n" + cible +
                   Serie(200000, 500, "F.2") + "M30\n%\n"
            << "N100"
            << "";
        // Runs that go on from one read of the file to the next.
        const QByteArray longue = Serie(300000, 70000);
        // Each long run is about 2 MB of text, and N110 comes after two of them. Its N numbers go
        // from 300000 to 369999, clear of N110.
        QTest::newRow("a run longer than a read")
            << ProgrammeEnSeries({longue, cible, longue, "N110 X1.\n", longue}) << "N110"
            << "";
    }
    void runsOfPlainBlocksLeaveTheStateOfEveryBlockRead() {
        QFETCH(QByteArray, programme);
        QFETCH(QString, point);
        QFETCH(QString, refus);
        const TPointReprise lu = *PointDe(point);
        const TReprise reprise = Reprendre(
            [&]() -> std::unique_ptr<QIODevice> {
                auto source = std::make_unique<QBuffer>();
                // The data must be set before the buffer is opened: QBuffer ignores setData once
                // it is open.
                source->setData(programme);
                source->open(QIODevice::ReadOnly);
                return source;
            },
            lu);
        QCOMPARE(reprise.refus, refus);
        // The machine is the one Reprendre found, so this test does not check how it is
        // recognised, only the state that follows from it.
        const TAttendu attendu = BlocParBloc(programme, lu, reprise.machine);
        // No state is expected in two cases: the point was not found, or it was found more than
        // once and no occurrence was asked for. In the second, BlocParBloc still holds the first
        // match, hence the test on trouves. Any other refusal, such as a canned cycle, goes on to
        // the comparison below.
        if (!attendu.etat || (lu.occurrence == 0 && attendu.trouves > 1)) {
            QVERIFY(!reprise.etat);
            return;
        }
        QCOMPARE(reprise.ligne, attendu.ligne);
        QCOMPARE(reprise.debut, attendu.debut);
        QVERIFY(reprise.etat);
        QCOMPARE(EtatEtLignes(*reprise.etat), EtatEtLignes(*attendu.etat));
    }

    void readsRestartPoints_data() {
        QTest::addColumn<QString>("texte");
        // lu is the point as its texte gives it back, with its letter in capitals and without
        // leading zeros. An empty lu means that the text must be refused.
        QTest::addColumn<QString>("lu");
        QTest::newRow("block") << "N41200"
                               << "N41200";
        QTest::newRow("block, lower case, zeros") << "n041200"
                                                  << "N41200";
        QTest::newRow("second occurrence") << "N41200:2"
                                           << "N41200:2";
        QTest::newRow("number alone") << "41200"
                                      << "N41200";
        QTest::newRow("tool") << "T5"
                              << "T5";
        QTest::newRow("line") << "LINE 120"
                              << "LINE 120";
        QTest::newRow("zero") << "N0"
                              << "";
        // Occurrences count from 1. A 0 inside TPointReprise stands for none asked for, so it
        // cannot be let in as a typed value.
        QTest::newRow("occurrence zero") << "N10:0"
                                         << "";
        QTest::newRow("a letter of another kind") << "G41200"
                                                  << "";
        QTest::newRow("garbage") << "N12X"
                                 << "";
    }
    void readsRestartPoints() {
        QFETCH(QString, texte);
        QFETCH(QString, lu);
        const std::optional<TPointReprise> point = PointDe(texte);
        // An empty string stands for no point, so the rows to refuse and the rows to read share
        // one comparison.
        QCOMPARE(point ? QString::fromLatin1(point->texte) : QString(), lu);
    }

    // A restart sent by the command line: the preamble, then the program from its restart block,
    // under XON/XOFF, closed by DC3 as any ISO send; the journal's record says where from.
    void commandLineSendsTheRestart() {
        Pty pty;
        QTemporaryDir dossier;
        // The journal is a new one in a temporary folder, so its only record is the send made here
        // and the user's own journal is left alone.
        const QString journal = dossier.filePath("journal.sqlite");
        const QString fichier = Programme("m09_peck_tap.nc");
        QProcess tarvelon;
        tarvelon.start(TARVELON_PROGRAM, {"--send", fichier, "--from-tool", "T10", "--port",
                                          pty.slavePath(), "--flow", "xonxoff", "--format", "iso",
                                          "--speed", "115200", "--journal-url", journal});
        const TReprise reprise = Reprise(fichier, "T10");
        QFile programme(fichier);
        QVERIFY(programme.open(QIODevice::ReadOnly));
        const QByteArray attendu =
            reprise.preambule + programme.readAll().mid(reprise.debut) + '\x13';
        // The stream is read before the end of the process is waited for: the terminal holds only
        // so many bytes, and a sender with no reader could block and never finish.
        QCOMPARE(pty.readExactly(attendu.size(), 10000), attendu);
        QVERIFY(tarvelon.waitForFinished());
        QCOMPARE(tarvelon.exitCode(), 0);

        // The same QProcess serves again, which it can do only because the run before was waited
        // for; start does nothing on a process still running.
        tarvelon.start(TARVELON_PROGRAM, {"--history", "--json", "--journal-url", journal});
        QVERIFY(tarvelon.waitForFinished());
        // The output is parsed as one JSON object, which holds while the journal has one record.
        const QJsonObject ligne =
            QJsonDocument::fromJson(tarvelon.readAllStandardOutput()).object();
        QCOMPARE(ligne["direction"].toString(), QString("send"));
        QCOMPARE(ligne["result"].toString(), QString("done"));
        QCOMPARE(ligne["restart_from"].toString(), QString("T10"));
        tarvelon.start(TARVELON_PROGRAM, {"--history", "--journal-url", journal});
        QVERIFY(tarvelon.waitForFinished());
        const QList<QByteArray> table = tarvelon.readAllStandardOutput().split('\n');
        // The restart point is the last column of the table, so both the heading and the row are
        // checked by their ends.
        QVERIFY2(table[0].endsWith("RESTART") && table[1].endsWith("  T10"), table[1].constData());
    }

    // The command line writes the same stream as the library, says a refusal with exit 1
    // before any port is opened, and takes no restart option it cannot use.
    void commandLineDryRunAndRefusals() {
        const QString fichier = Programme("m01_pocket.nc");
        QProcess tarvelon;
        tarvelon.start(TARVELON_PROGRAM, {"--send", fichier, "--from", "N90", "--dry-run"});
        QVERIFY(tarvelon.waitForFinished());
        QCOMPARE(tarvelon.exitCode(), 0);
        const TReprise reprise = Reprise(fichier, "N90");
        QFile programme(fichier);
        QVERIFY(programme.open(QIODevice::ReadOnly));
        // The output is compared whole: the stream and nothing else, without the DC3 that ends a
        // send on a port.
        QCOMPARE(tarvelon.readAllStandardOutput(),
                 reprise.preambule + programme.readAll().mid(reprise.debut));

        // Refused: said, and no port was asked for (there is none named COM5 here).
        tarvelon.start(TARVELON_PROGRAM,
                       {"--send", fichier, "--from", "N170", "--port", "/no/such/port"});
        QVERIFY(tarvelon.waitForFinished());
        QCOMPARE(tarvelon.exitCode(), 1);
        // The port named does not exist, so trying it would be expected to bring its path into the
        // message. The refusal present and the path absent show that the restart is judged first.
        const QByteArray dit = tarvelon.readAllStandardError();
        QVERIFY2(dit.contains("CANNED CYCLE G81 ACTIVE LINE 18") && !dit.contains("/no/such/port"),
                 dit);

        // A control whose state the restart does not know takes none.
        tarvelon.start(TARVELON_PROGRAM, {"--send", fichier, "--from", "N90", "--control",
                                          "siemens", "--port", "/no/such/port"});
        QVERIFY(tarvelon.waitForFinished());
        QCOMPARE(tarvelon.exitCode(), 1);
        // N90 of this same file was accepted above in the dry run, so the control is the only
        // reason left to refuse.
        QVERIFY(tarvelon.readAllStandardError().contains("siemens takes no restart"));

        // In turn: two restart points at once, a restart on a reception, a point that cannot be
        // read, and a dry run with no restart point.
        const QList<QStringList> fausses{
            {"--send", fichier, "--from", "N90", "--from-tool", "T2", "--dry-run"},
            {"--receive", "x.nc", "--from", "N90"},
            {"--send", fichier, "--from", "X90", "--dry-run"},
            {"--send", fichier, "--dry-run"},
        };
        for (const QStringList& arguments : fausses) {
            tarvelon.start(TARVELON_PROGRAM, arguments);
            QVERIFY(tarvelon.waitForFinished());
            // A command line that makes no sense exits with 2, while a restart that was understood
            // and refused exits with 1. Scripts can tell the two apart.
            QVERIFY2(tarvelon.exitCode() == 2, qPrintable(arguments.join(' ')));
        }
    }
};

// The class is declared in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included here, after the class; without it the test does not link.
TARVELON_TEST_MAIN(TestRestart)
#include "test_restart.moc"
