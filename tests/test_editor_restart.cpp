// The editor's restart of a drip-feed: Send from here and From tool… preview the restart and send
// it over the window's line only on Send: the control gets the preamble then the program from
// the restart block, under XON/XOFF, and the journal's row says where it restarted. A refusal is
// shown in words with nothing to send; Cancel, Escape and Enter send nothing.

#include "editor/Editeur.h"
#include "journal/Journal.h"
#include "platform/PosixSerialDevice.h"
#include "program/Restart.h"
#include "richedit/RichEdit.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"

#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Two tools, cutter compensation on between N40 and N60.
const QByteArray kFlange = "%\nO1234 (FLANGE)\nN10 G21 G17 G40 G49 G80 G90 G94\n"
                           "N20 G54 T1 M6\nN30 G0 X0. Y0. S2000 M3\nN40 G43 H1 Z5. G41 D1\n"
                           "N50 G1 Z-2. F100\nN60 G40 G0 Z5.\nN70 T2 M6\n"
                           "N80 G0 X10. Y10. S3000 M3\nN90 G43 H2 Z5.\nM30\n%\n";
constexpr char DC1 = '\x11';
constexpr char DC3 = '\x13';

TReprise RepriseDe(const QByteArray& programme, const TPointReprise& point) {
    return Reprendre(
        [&]() -> std::unique_ptr<QIODevice> {
            auto copie = std::make_unique<QBuffer>();
            copie->setData(programme);
            copie->open(QIODevice::ReadOnly);
            return copie;
        },
        point);
}

// Leaves a window open: the editor itself is a modal window for the driver.
ModalDriver::Action leaveOpen() {
    return [](QWidget*) {};
}

// Answers the tool question.
ModalDriver::Action answerTool(const QString& tool) {
    return [tool](QWidget* modal) {
        auto* question = qobject_cast<QInputDialog*>(modal);
        QVERIFY(question);
        question->setTextValue(tool);
        question->accept();
    };
}

// What the preview showed.
struct Preview {
    QString point, preamble, tail, refusal;
    bool sendOffered = false;
};

// Notes the preview, then acts on it.
ModalDriver::Action notePreview(Preview& seen, ModalDriver::Action then) {
    return [&seen, then](QWidget* modal) {
        QCOMPARE(modal->objectName(), QString("ApercuReprise"));
        const auto text = [modal](const char* name) {
            if (auto* zone = modal->findChild<QPlainTextEdit*>(name))
                return zone->toPlainText();
            auto* label = modal->findChild<QLabel*>(name);
            return label ? label->text() : QString();
        };
        seen.point = text("PointReprise");
        seen.preamble = text("PreambuleReprise");
        seen.tail = text("SuiteReprise");
        seen.refusal = text("RefusReprise");
        seen.sendOffered = modal->findChild<QPushButton*>("EnvoyerReprise") != nullptr;
        then(modal);
    };
}

ModalDriver::Action click(const char* button) {
    return [button](QWidget* modal) { modal->findChild<QPushButton*>(button)->click(); };
}

ModalDriver::Action key(Qt::Key k) {
    return [k](QWidget* modal) { QTest::keyClick(modal, k); };
}

} // namespace

class EditorRestartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Pty> pty;
    std::unique_ptr<Program> program;
    std::unique_ptr<ModalDriver> driver;
    QString file;

    QString journalPath() const { return program->path("journal.sqlite"); }

    // The window on a pseudo-terminal under XON/XOFF that waits for the control's DC1, its
    // journal in the test's folder, and the editor shown on the program with the caret at the
    // start of a line.
    void start(const QString& commande, int caretLine) {
        pty = std::make_unique<Pty>();
        program = std::make_unique<Program>();
        driver = std::make_unique<ModalDriver>();
        Program::writeSettings(
            "[Com]\nLangue=1\nBits=7\nParite=2\nVitesse=115200\nFlux=xonxoff\nAttenteXon=1\n"
            "Commande=" +
            commande.toUtf8() + "\n[Ports]\nCOM1=" + pty->slavePath().toUtf8() +
            "\n[Journal]\nJournal=" + journalPath().toUtf8() + "\n");
        program->start(&platform::PosixSerialDevice::open);
        file = writeFile(*program, "O1234.nc", kFlange);
        driver->expect(leaveOpen());
        MainForm->show();
        QTRY_COMPARE(driver->pending(), 0);
        QVERIFY(MainForm->OpenFile(file).ok);
        auto* text = MainForm->findChild<platform::TRichEdit*>("RichEdit1");
        text->SetSelStart(text->Buffer().Offset({caretLine - 1, 0}));
    }

    void trigger(const char* action) {
        MainForm->findChild<QAction*>(action)->trigger();
        QCOMPARE(driver->pending(), 0);
    }

    QList<TRecord> rows() const {
        QString error;
        const QList<TRecord> records = TJournal(journalPath(), false).history({}, &error);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return records;
    }

private slots:
    void cleanup() {
        if (MainForm && MainForm->isVisible())
            MainForm->hide();
        if (driver)
            QCOMPARE(driver->unexpected(), QStringList());
        driver.reset();
        program.reset();
        pty.reset();
        Program::writeSettings(QByteArray());
    }

    // Send from here at N70's line, or from tool T2 asked for: the preview shows the preamble
    // and the program from N70; Send starts the send on the window's line and closes the editor.
    // Nothing goes before the control's DC1; after it, the preamble, the program from the
    // restart block and the closing DC3. The journal's row names the point.
    void sendsTheRestartOverTheLine_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("point");
        QTest::newRow("from here") << "RepriseIci"
                                   << ""
                                   << "LINE 9";
        QTest::newRow("from a tool") << "RepriseOutil"
                                     << "t2"
                                     << "T2";
    }
    void sendsTheRestartOverTheLine() {
        QFETCH(QString, action);
        QFETCH(QString, tool);
        QFETCH(QString, point);
        start("fanuc", 9);
        const TReprise reprise = RepriseDe(kFlange, tool.isEmpty() ? *TPointReprise::Ligne("9")
                                                                   : *TPointReprise::Outil(tool));
        QCOMPARE(reprise.refus, QString());
        QVERIFY(reprise.preambule.startsWith("%\nO1234"));

        Preview seen;
        if (!tool.isEmpty())
            driver->expect(answerTool(tool));
        driver->expect(notePreview(seen, click("EnvoyerReprise")));
        trigger(action.toLatin1());
        QVERIFY2(seen.point.contains(point) && seen.point.contains("ligne 9"),
                 qPrintable(seen.point));
        QCOMPARE(seen.preamble, QString::fromLatin1(reprise.preambule));
        QVERIFY2(seen.tail.startsWith("N70 T2 M6\nN80 "), qPrintable(seen.tail));
        QVERIFY(!MainForm->isVisible());

        TLigne& ligne = program->form()->Ligne;
        QVERIFY(
            untilTick(*program, [&] { return ligne.etatDirect().etat == TEtatLigne::AttenteDc1; }));
        QCOMPARE(pty->read(), QByteArray());
        QVERIFY(pty->write(QByteArray(1, DC1)));
        QVERIFY(untilTick(*program, [&] { return program->form()->Link.finEnvoi(); }));
        const QByteArray expected = reprise.preambule + kFlange.mid(reprise.debut) + DC3;
        QCOMPARE(pty->readExactly(expected.size(), 5000), expected);

        QList<TRecord> recorded;
        QVERIFY(untilTick(*program, [&] { return !(recorded = rows()).isEmpty(); }));
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].direction, QString("send"));
        QCOMPARE(recorded[0].result, QString("done"));
        QCOMPARE(recorded[0].file, file);
        QCOMPARE(recorded[0].restartFrom, point);
    }

    // The restart is read from the file: a text changed since it was saved is saved first, or
    // nothing is previewed.
    void aChangedTextIsSavedFirst_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("not saved") << false;
    }
    void aChangedTextIsSavedFirst() {
        QFETCH(bool, save);
        start("fanuc", 9);
        auto* text = MainForm->findChild<platform::TRichEdit*>("RichEdit1");
        text->ReplaceText({10, 11}, {10, 14}, "Z9.");
        text->SetSelStart(text->Buffer().Offset({8, 0}));
        Preview seen;
        driver->expect(ModalDriver::press(save ? "Yes" : "No"));
        if (save)
            driver->expect(notePreview(seen, click("AnnulerReprise")));
        trigger("RepriseIci");
        QCOMPARE(seen.tail.contains("N90 G43 H2 Z9."), save);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().contains("N90 G43 H2 Z9."), save);
        QCOMPARE(text->IsModified(), !save);
        QCOMPARE(program->form()->Link.etat(), TLink::Etat::Repos);
    }

    // A preview that does not end in Send leaves the line alone and the editor open: Cancel,
    // Escape, Enter (Cancel is the default button), and a refusal, which offers no Send.
    void aPreviewWithoutSendSendsNothing_data() {
        QTest::addColumn<QString>("commande");
        QTest::addColumn<int>("caretLine");
        QTest::addColumn<QString>("tool"); // asked for From tool…; "" for Send from here
        QTest::addColumn<ModalDriver::Action>("answer");
        QTest::addColumn<QString>("refusal"); // "" when a restart was offered
        QTest::newRow("cancelled") << "fanuc" << 9 << "" << click("AnnulerReprise") << "";
        QTest::newRow("escape") << "haas" << 10 << "" << key(Qt::Key_Escape) << "";
        QTest::newRow("enter") << "fanuc" << 9 << "" << key(Qt::Key_Return) << "";
        QTest::newRow("cutter compensation on")
            << "fanuc" << 7 << "" << click("AnnulerReprise") << "G41 ACTIVE LINE 6";
        QTest::newRow("a tool the program never calls")
            << "mitsubishi" << 1 << "T7" << click("AnnulerReprise") << "T7 NOT IN THE PROGRAM";
        QTest::newRow("a control that takes no restart")
            << "generic" << 9 << "" << key(Qt::Key_Escape) << "ne prend pas de reprise";
    }
    void aPreviewWithoutSendSendsNothing() {
        QFETCH(QString, commande);
        QFETCH(int, caretLine);
        QFETCH(QString, tool);
        QFETCH(ModalDriver::Action, answer);
        QFETCH(QString, refusal);
        start(commande, caretLine);
        Preview seen;
        if (!tool.isEmpty())
            driver->expect(answerTool(tool));
        driver->expect(notePreview(seen, answer));
        trigger(tool.isEmpty() ? "RepriseIci" : "RepriseOutil");

        QCOMPARE(seen.sendOffered, refusal.isEmpty());
        if (refusal.isEmpty())
            QVERIFY2(seen.preamble.contains("O1234") && seen.refusal.isEmpty(),
                     qPrintable(seen.preamble));
        else
            QVERIFY2(seen.refusal.contains(refusal) && seen.preamble.isEmpty(),
                     qPrintable(seen.refusal));
        QVERIFY(MainForm->isVisible());
        QCOMPARE(program->form()->Link.etat(), TLink::Etat::Repos);
        QCOMPARE(pty->read(), QByteArray());
        QCOMPARE(rows().size(), 0);
    }
};

TARVELON_TEST_MAIN(EditorRestartTest)
#include "test_editor_restart.moc"
