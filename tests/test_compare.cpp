#include "program/Compare.h"
#include "program/Diff.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

TComparaison compare(const QByteArray& sent, const QByteArray& received) {
    QBuffer a, b;
    a.setData(sent);
    b.setData(received);
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    return Comparer(a, b);
}

// The unified diff of two texts, as --diff writes it (no colour).
QByteArray unified(const QByteArray& sent, const QByteArray& received) {
    QBuffer a, b;
    a.setData(sent);
    b.setData(received);
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    TDiffUnifie diff(out, false);
    diff.entete("a", "b");
    int64_t lines = 0;
    ComparerFlux(a, b, diff.recepteur(), &lines);
    diff.fin(lines);
    std::fclose(out);
    const QByteArray result(text, qsizetype(size));
    std::free(text);
    return result;
}

QByteArray program(int lines, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray text = "%\nO1234 (PART)\n";
    for (int n = 1; n <= lines; ++n) {
        // Repeated blocks, as real programs have, so that agreement must be
        // found among lines met many times.
        if (random.bounded(5) == 0)
            text += "M01\n";
        else
            text += "N" + QByteArray::number(n) + " G01 X" +
                    QByteArray::number(random.bounded(1000)) + ". F200\n";
    }
    return text + "M30\n%\n";
}

} // namespace

class CompareTest : public QObject {
    Q_OBJECT

private slots:
    // What a punch changes without meaning to leaves the versions the same;
    // anything else is a change, counted in lines added and removed.
    void comparedAfterNormalising_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("result");
        const QByteArray sent = "%\nO1234 (FACE MILL)\nG90 G54\nG01 X10. Y20. F300\nM30\n%\n";
        QTest::newRow("same bytes") << sent << sent << "identical";
        QTest::newRow("CR LF line ends")
            << sent << QByteArray(sent).replace("\n", "\r\n") << "identical";
        QTest::newRow("CR line ends")
            << sent << QByteArray(sent).replace("\n", "\r") << "identical";
        QTest::newRow("no % lines") << sent << QByteArray(sent).replace("%\n", "") << "identical";
        QTest::newRow("% lines with spaces and a CR")
            << sent << "% \r\n" + sent.mid(2) << "identical";
        QTest::newRow("blank lines before and after") << sent << "\n\n  \n" + sent + "\n\r\n\t\n"
                                                      << "identical";
        QTest::newRow("spaces dropped between words")
            << sent << QByteArray(sent).replace("G01 X10. Y20. F300", "G01X10.Y20.F300")
            << "identical";
        QTest::newRow("spaces added between words")
            << sent << QByteArray(sent).replace("G90 G54", "G90  G54 \t") << "identical";
        QTest::newRow("framing codes")
            << sent << QByteArray("\x12") + QByteArray(sent).replace("M30", "M30\x7f") + "\x14"
            << "identical";
        QTest::newRow("a word changed")
            << sent << QByteArray(sent).replace("F300", "F250") << "modified +1 -1";
        QTest::newRow("spaces inside a comment")
            << sent << QByteArray(sent).replace("(FACE MILL)", "(FACE  MILL)") << "modified +1 -1";
        QTest::newRow("case") << sent << QByteArray(sent).replace("G54", "g54") << "modified +1 -1";
        QTest::newRow("a line added")
            << sent << QByteArray(sent).replace("M30", "G00 Z50.\nM30") << "modified +1 -0";
        QTest::newRow("a blank line inside")
            << sent << QByteArray(sent).replace("M30", "\nM30") << "modified +1 -0";
        QTest::newRow("a line removed")
            << sent << QByteArray(sent).replace("G90 G54\n", "") << "modified +0 -1";
        QTest::newRow("empty received") << sent << QByteArray() << "modified +0 -4";
        QTest::newRow("no end of line at the end")
            << sent << QByteArray(sent).replace("M30\n%\n", "M30") << "identical";
    }
    void comparedAfterNormalising() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, received);
        QFETCH(QString, result);
        QCOMPARE(compare(sent, received).texte(), result);
        // Either way round, the same lines differ.
        const TComparaison back = compare(received, sent);
        QCOMPARE(back.ajoutees, compare(sent, received).retirees);
    }

    // The diff is a real one: patch applied to the sent version gives the
    // received one, line for line, wherever the edits fall (in a run of
    // repeated blocks, at the ends, far apart or close together).
    void diffAppliesWithPatch_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("edits");
        for (quint32 seed : {1u, 2u, 3u})
            for (int edits : {1, 10, 200})
                QTest::addRow("seed %u, %d edits", seed, edits) << seed << edits;
    }
    void diffAppliesWithPatch() {
        QFETCH(quint32, seed);
        QFETCH(int, edits);
        const QByteArray sent = program(2000, seed);
        QList<QByteArray> lines = sent.split('\n');
        lines.removeLast();
        QRandomGenerator random(seed * 7919);
        for (int e = 0; e < edits; ++e) {
            // Never the % lines at the ends: they do not count.
            const int at = 1 + random.bounded(int(lines.size()) - 2);
            switch (random.bounded(3)) {
            case 0:
                lines[at] = "G00 Z" + QByteArray::number(random.bounded(100)) + '.';
                break;
            case 1:
                lines.insert(at, random.bounded(2) ? "M01" : "(CHECK)");
                break;
            default:
                lines.removeAt(at);
            }
        }
        const QByteArray received = lines.join('\n') + '\n';
        const QByteArray diff = unified(sent, received);
        QVERIFY(diff.startsWith("--- a\n+++ b\n@@ -"));

        // Numbered by the lines of the files: patch takes the sent file as it
        // is, and gives the received one as compared (% lines out).
        QTemporaryDir dir;
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        const auto compared = [](QByteArray text) { return text.replace("%\n", ""); };
        write("sent", sent);
        write("diff", diff);
        QProcess patch;
        patch.setWorkingDirectory(dir.path());
        patch.start("patch", {"-s", "-F0", "-o", "patched", "sent", "diff"});
        QVERIFY(patch.waitForFinished(30000));
        QVERIFY2(patch.exitCode() == 0, patch.readAll().constData());
        QFile patched(dir.filePath("patched"));
        QVERIFY(patched.open(QIODevice::ReadOnly));
        QCOMPARE(compared(patched.readAll()), compared(received));
        // The counts are the diff's.
        const TComparaison c = compare(sent, received);
        QCOMPARE(c.ajoutees, diff.count("\n+") - 1);
        QCOMPARE(c.retirees, diff.count("\n-") - 0);
    }

    // The hunks as diff -u writes them: context, numbers, a line alone.
    void unifiedDiffForm() {
        const QByteArray sent = "O1\nA\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL\n";
        const QByteArray received = "O1\nA\nB\nC\nD\nE\nF\nG\nH2\nI\nJ\nK\nL\nM\n";
        QCOMPARE(unified(sent, received),
                 QByteArray("--- a\n+++ b\n"
                            "@@ -6,8 +6,9 @@\n E\n F\n G\n-H\n+H2\n I\n J\n"
                            " K\n L\n+M\n"));
        QCOMPARE(unified(sent, sent), QByteArray("--- a\n+++ b\n"));
    }
};

TARVELON_TEST_MAIN(CompareTest)
#include "test_compare.moc"
