// The program reader: blocks and words as a control reads them, with where each stands, from a
// source read in pieces whatever its line lengths.

#include "program/Reader.h"
#include "tests/support/TestMain.h"

#include <QBuffer>

namespace {

// A block as one line of text: the block skip, then each word as genre:text=value, then each
// comment.
QString Rendu(const TBloc& bloc) {
    QStringList parts;
    if (bloc.pourcent)
        parts << "%";
    if (bloc.saut)
        parts << QString("/%1").arg(bloc.saut);
    for (const TMot& mot : bloc.mots) {
        const char genre = "AFKI"[int(mot.genre)];
        parts << QString("%1%2:%3=%4")
                     .arg(genre)
                     .arg(mot.colonne)
                     .arg(QString::fromLatin1(mot.texte), QString::fromLatin1(mot.valeur));
    }
    for (const TCommentaire& commentaire : bloc.commentaires)
        parts << QString("%1%2:%3%4")
                     .arg(commentaire.pointVirgule ? ";" : "(")
                     .arg(commentaire.colonne)
                     .arg(QString::fromLatin1(commentaire.texte), commentaire.ferme ? "" : "...");
    return parts.join(' ');
}

QStringList Lire(const QByteArray& programme) {
    QBuffer source;
    source.setData(programme);
    source.open(QIODevice::ReadOnly);
    TLecteurProgramme lecteur(source);
    TBloc bloc;
    QStringList blocs;
    while (lecteur.suivant(bloc))
        blocs << Rendu(bloc);
    return blocs;
}

} // namespace

class TestProgramReader : public QObject {
    Q_OBJECT

private slots:
    void readsBlocksAsAControlDoes_data() {
        QTest::addColumn<QByteArray>("bloc");
        QTest::addColumn<QString>("rendu");
        QTest::newRow("words packed")
            << QByteArray("N10G01X-12.5Y.5F200")
            << "A1:N10=10 A4:G01=01 A7:X-12.5=-12.5 A13:Y.5=.5 A16:F200=200";
        QTest::newRow("blanks inside a word")
            << QByteArray("G 01 X 10.") << "A1:G 01=01 A6:X 10.=10.";
        QTest::newRow("program numbers") << QByteArray(":0100 (TOP)") << "A1::0100=0100 (7:TOP";
        QTest::newRow("lower case stays as written") << QByteArray("g0 x1") << "A1:g0=0 A4:x1=1";
        QTest::newRow("block skip") << QByteArray("/2 N20 M01") << "/2 A4:N20=20 A8:M01=01";
        QTest::newRow("comments") << QByteArray("T1 M6 (1/2\" DRILL) ; next")
                                  << "A1:T1=1 A4:M6=6 (7:1/2\" DRILL ;20: next";
        QTest::newRow("comment left open") << QByteArray("G0 (NO END") << "A1:G0=0 (4:NO END...";
        QTest::newRow("variables and expressions")
            << QByteArray("X#100 Z-[#1+#2] R#[#3]")
            << "A1:X#100=#100 A7:Z-[#1+#2]=-[#1+#2] A17:R#[#3]=#[#3]";
        QTest::newRow("assignment") << QByteArray("#100 = #101 + 1 (COUNT)")
                                    << "F1:#100 = #101 + 1=100 = #101 + 1 (17:COUNT";
        QTest::newRow("macro statements")
            << QByteArray("IF[#1EQ0]GOTO10") << "K1:IF[#1EQ0]=[#1EQ0] K10:GOTO10=10";
        QTest::newRow("percent line") << QByteArray("  %NAME G71 *") << "%";
        QTest::newRow("a letter with no value")
            << QByteArray("G28 U W0") << "A1:G28=28 A5:U= A7:W0=0";
        QTest::newRow("characters of no word")
            << QByteArray("G1 X1,C2 *") << "A1:G1=1 A4:X1=1 I6:,= A7:C2=2 I10:*=";
        QTest::newRow("a sign alone") << QByteArray("X- 5") << "A1:X= I2:-= I4:5=";
        QTest::newRow("CR LF end") << QByteArray("M30\r") << "A1:M30=30";
    }
    void readsBlocksAsAControlDoes() {
        QFETCH(QByteArray, bloc);
        QFETCH(QString, rendu);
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
        for (const TMot& mot : bloc.mots)
            nombres << (mot.nombre() ? QString::number(*mot.nombre()) : "-");
        QCOMPARE(nombres, (QStringList{"-12.5", "0.5", "10", "3", "-", "-", "-"}));
        QCOMPARE(bloc.mot('Z')->colonne, 12);
        QVERIFY(!bloc.mot('W'));
    }

    // Line numbers and byte offsets stay right across the reads of a large program, a last
    // line without its end, and a line no control would take.
    void keepsItsPlaceAcrossReads() {
        QByteArray programme("%\nO1234\n");
        QList<qint64> debuts{0, 2};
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
        qint64 suite = 0;
        int tronques = 0;
        while (lecteur.suivant(bloc)) {
            QCOMPARE(bloc.ligne, qint64(lus.size()) + 1);
            QCOMPARE(bloc.debut, suite);
            lus << bloc.debut;
            suite = bloc.suite;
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
        QCOMPARE(tronques, 2);
        QCOMPARE(lus, debuts);
        QCOMPARE(bloc.texte, QByteArrayView("M30"));
        QCOMPARE(suite, qint64(programme.size()));
    }

    void saysWhenTheSourceCannotBeRead() {
        QBuffer ferme; // never opened: every read fails
        TLecteurProgramme lecteur(ferme);
        TBloc bloc;
        QVERIFY(!lecteur.suivant(bloc));
        QVERIFY(!lecteur.erreur().isEmpty());
    }
};

TARVELON_TEST_MAIN(TestProgramReader)
#include "test_program_reader.moc"
