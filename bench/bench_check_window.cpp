// Times the check where the window runs it: a send with a control starting after the click on
// the open dialog's button, for a clean 1 MB program, beside the same send with no control; and
// the editor's check of a 20 MB program, with the longest the window went without answering
// while it ran. Run by hand:
//   QT_QPA_PLATFORM=offscreen ./bench/bench_check_window

#include "editor/Correction.h"
#include "editor/Editeur.h"
#include "editor/Verification.h"
#include "platform/PosixSerialDevice.h"
#include "program/Profile.h"
#include "richedit/RichEdit.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/Transfers.h"
#include "widgets/Application.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int Runs = 5;

// A clean Fanuc program of about the given size, lines as a CAM system writes them.
QByteArray partProgram(qsizetype bytes) {
    QByteArray program = "%\nO1000 (PLATE 12)\nG21 G90 G54\nT1 M06\n";
    program.reserve(bytes + 64);
    for (int n = 1; program.size() < bytes; ++n)
        program += QString("N%1 G01 X%2.%3 Y-%4.5 F250.\n")
                       .arg(n)
                       .arg(n % 97)
                       .arg(n % 1000, 3, 10, QChar('0'))
                       .arg(n % 89)
                       .toLatin1();
    return program + "M30\n%\n";
}

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

// From the open dialog's acceptance to the send under way, and to its first byte on the line.
struct SendFigures {
    double started = 1e9;
    double firstByte = 1e9;
};

SendFigures timeSend(const QString& commande, const QByteArray& program) {
    SendFigures best;
    for (int run = 0; run < Runs; ++run) {
        Pty pty;
        ModalDriver driver;
        Program window;
        Program::writeSettings(
            "[Com]\nLangue=1\nBits=7\nParite=2\nFlux=none\nCommande=" + commande.toUtf8() +
            "\n[Ports]\nCOM1=" + pty.slavePath().toUtf8() + "\n");
        window.start(&platform::PosixSerialDevice::open);
        const QString path = writeFile(window, "p.iso", program);
        QElapsedTimer clock;
        driver.expect([&](QWidget* modal) {
            clock.start();
            ModalDriver::chooseFile(path)(modal);
        });
        window.control<QPushButton>("Envoyer")->click();
        const qint64 started = clock.nsecsElapsed();
        if (window.form()->Link.etat() != TLink::Etat::Envoi) {
            std::fprintf(stderr, "the send did not start (%s)\n", qPrintable(commande));
            std::exit(1);
        }
        // The pump writes from the event loop: it runs while the first byte is awaited.
        QByteArray first;
        while (first.isEmpty() && clock.elapsed() < 5000) {
            QCoreApplication::processEvents();
            first = pty.read(1);
        }
        const qint64 firstByte = clock.nsecsElapsed();
        best.started = std::min(best.started, ms(started));
        best.firstByte = std::min(best.firstByte, ms(firstByte));
        window.form()->Link.Annuler();
    }
    return best;
}

// The editor's check: how long the window's thread spends starting it (copying the lines), how
// long until the findings are in the pane, and the longest gap between two ticks of a 5 ms timer
// meanwhile: what an operator typing or scrolling would wait at most.
struct EditorFigures {
    double start = 1e9;
    double done = 1e9;
    double worstGap = 1e9;
    qint64 findings = 0;
};

EditorFigures timeEditor(const QByteArray& program) {
    Program::writeSettings("[Com]\nLangue=1\nCommande=fanuc\n");
    SimulatedPort port;
    ModalDriver driver;
    Program window;
    window.create(port.opener());
    driver.expect([](QWidget*) {});
    MainForm->show();
    if (!QTest::qWaitFor([&] { return driver.pending() == 0; })) {
        std::fprintf(stderr, "the editor did not show\n");
        std::exit(1);
    }
    auto* text = MainForm->findChild<platform::TRichEdit*>("RichEdit1");
    text->SetText(QString::fromLatin1(program));
    auto* verification = MainForm->findChild<TVerification*>();

    EditorFigures best;
    for (int run = 0; run < Runs; ++run) {
        QSignalSpy done(verification, &TVerification::verifie);
        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        qint64 worstGap = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        clock.start();
        sinceTick.start();
        tick.start();
        verification->Verifier();
        const qint64 start = clock.nsecsElapsed();
        if (!done.wait(20000)) {
            std::fprintf(stderr, "the editor's check did not end\n");
            std::exit(1);
        }
        const qint64 finished = clock.nsecsElapsed();
        tick.stop();
        worstGap = std::max(worstGap, sinceTick.nsecsElapsed());
        best.start = std::min(best.start, ms(start));
        best.done = std::min(best.done, ms(finished));
        best.worstGap = std::min(best.worstGap, ms(worstGap));
        best.findings = MainForm->findChild<QObject*>("Constats")->property("count").toLongLong();
    }
    text->SetModified(false);
    MainForm->hide();
    return best;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::TApplication app(argc, argv);

    const QByteArray mega = partProgram(1 << 20);
    const SendFigures none = timeSend(QString(), mega);
    const SendFigures fanuc = timeSend("fanuc", mega);
    std::printf("send of a clean %.1f MB program, best of %d, from the dialog's Open:\n",
                mega.size() / 1048576.0, Runs);
    std::printf("  no control: started %7.1f ms, first byte %7.1f ms\n", none.started,
                none.firstByte);
    std::printf("  fanuc:      started %7.1f ms, first byte %7.1f ms\n", fanuc.started,
                fanuc.firstByte);

    const QByteArray big = partProgram(20 << 20);
    // The same check of the same bytes, from a buffer: what the editor adds to it.
    double alone = 1e9;
    double encoding = 1e9;
    {
        std::vector<QString> lines;
        for (const QByteArray& line : big.split('\n'))
            lines.push_back(QString::fromLatin1(line));
        for (int run = 0; run < Runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            QByteArray bytes = OctetsDuTexte(lines);
            encoding = std::min(encoding, ms(clock.nsecsElapsed()));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            clock.start();
            Verifier(buffer, *ProfilNomme(u"fanuc"), [](const TConstat&) { return true; });
            alone = std::min(alone, ms(clock.nsecsElapsed()));
        }
    }
    const EditorFigures editor = timeEditor(big);
    std::printf("editor's check of a %.1f MB program (fanuc), best of %d:\n",
                big.size() / 1048576.0, Runs);
    std::printf("  the text as bytes           %7.1f ms\n", encoding);
    std::printf("  the check of those bytes    %7.1f ms\n", alone);
    std::printf("  window's thread to start it %7.1f ms\n", editor.start);
    std::printf("  findings in the pane after  %7.1f ms (%lld rows)\n", editor.done,
                editor.findings);
    std::printf("  longest the window waited   %7.1f ms\n", editor.worstGap);
    Program::writeSettings(QByteArray());
    return 0;
}
