// Times the editor on large part programs: opening, saving and walking
// through every match of a search, for a 2 MB and a 20 MB program, then how
// long the window takes to answer scrolling and typing with the large one
// open. Run by hand:
//   QT_QPA_PLATFORM=offscreen ./bench/bench_editor

#include "editor/Editeur.h"
#include "platform/TextFile.h"
#include "richedit/RichEdit.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/SimulatedLine.h"
#include "widgets/FindDialog.h"

#include "widgets/Application.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Runs = 5;
constexpr int LinesPerToolChange = 100;

// The benchmark's own files always open and save; a failure stops it with its message.
void check(const platform::TResult& result) {
    if (result.ok)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(result.message));
    std::exit(1);
}

void check(const platform::TTextFileResult& failed) {
    if (!failed)
        return;
    std::fprintf(stderr, "%s: cannot be read\n", qPrintable(failed->Path));
    std::exit(1);
}

// A program of about the given size whose lines look like a CAM system's:
// about 20 bytes each, a tool change every hundred lines.
QByteArray partProgram(qsizetype bytes) {
    QByteArray program = "%\r\nO1000\r\n";
    program.reserve(bytes + 64);
    for (int n = 1; program.size() < bytes; ++n) {
        if (n % LinesPerToolChange == 0)
            program += QString("N%1 T%2 M06\r\n").arg(n, 6, 10, QChar('0')).arg(n % 20).toLatin1();
        else
            program += QString("N%1 G1 X%2 Y%3\r\n")
                           .arg(n, 6, 10, QChar('0'))
                           .arg(n % 97)
                           .arg(n % 89)
                           .toLatin1();
    }
    return program + "M30\r\n";
}

void settle() {
    QCoreApplication::processEvents();
}

struct Figures {
    double read = 1e9; // the part of open spent reading and converting the file
    double open = 1e9, save = 1e9, find = 1e9;
    // The first opening of a size also pays for the memory the system
    // hands over; later ones reuse it.
    double openWorst = 0;
    int matches = 0;
};

class Bench {
public:
    Bench() {
        Program::writeSettings("[Com]\nLangue=1\n");
        program_.create(port_.opener());
        editor_ = MainForm;
        text_ = editor_->findChild<platform::TRichEdit*>("RichEdit1");
        driver_.expect([](QWidget*) {}); // the editor itself stays open
        editor_->show();
        if (!QTest::qWaitFor([&] { return driver_.pending() == 0; }))
            std::printf("!! the editor did not show\n");
    }

    ~Bench() {
        text_->SetModified(false);
        editor_->hide();
    }

    // Writes a program of about the given size; its path.
    QString writeProgram(const QString& name, qsizetype bytes) {
        const QString path = program_.path(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(partProgram(bytes));
        return path;
    }

    // Opens, saves and searches the program once; keeps the best times.
    void measure(const QString& source, Figures& best) {
        const QString target = source + ".saved";
        QElapsedTimer clock;
        check(editor_->FileNewClick());
        settle();

        // The copy read here is gone before the editor reads its own, as
        // when the operator opens a program after New.
        clock.start();
        {
            platform::TPlainText file;
            check(platform::LoadPlainText(source, file));
            best.read = std::min(best.read, clock.nsecsElapsed() / 1e6);
        }

        clock.start();
        check(editor_->LoadFromFile(source));
        settle(); // laid out and painted
        best.open = std::min(best.open, clock.nsecsElapsed() / 1e6);
        best.openWorst = std::max(best.openWorst, clock.nsecsElapsed() / 1e6);

        clock.start();
        check(editor_->SaveToFile(target));
        best.save = std::min(best.save, clock.nsecsElapsed() / 1e6);

        // Each press of the find button comes back to the event loop, which
        // paints the match before the next press.
        best.matches = 0;
        text_->SetSelStart(0);
        editor_->FindClick();
        editor_->FindDialog->SetFindText("M06");
        auto* findNext = editor_->FindDialog->findChild<QPushButton*>("FindNext");
        driver_.expect(ModalDriver::press("OK")); // " Fin de fichier!"
        settle();
        clock.start();
        while (driver_.pending() > 0) {
            findNext->click();
            settle();
            if (text_->SelLength() > 0)
                ++best.matches;
        }
        best.find = std::min(best.find, clock.nsecsElapsed() / 1e6);
        editor_->FindDialog->hide();

        QFile original(source);
        QFile saved(target);
        original.open(QIODevice::ReadOnly);
        saved.open(QIODevice::ReadOnly);
        if (saved.readAll() != original.readAll())
            std::printf("!! %s: the saved program differs from the opened one\n",
                        qPrintable(source));
    }

    // Longest time the window takes to handle one scroll or one keystroke
    // with the program that is open.
    void responsiveness() {
        QElapsedTimer clock;
        double scrollWorst = 0;
        double typeWorst = 0;
        const auto timed = [&](double& worst, const std::function<void()>& step) {
            clock.start();
            step();
            settle();
            worst = std::max(worst, clock.nsecsElapsed() / 1e6);
        };
        QScrollBar* bar = text_->verticalScrollBar();
        for (int i = 0; i < 20; ++i)
            timed(scrollWorst, [&] { QTest::keyClick(text_, Qt::Key_PageDown); });
        timed(scrollWorst, [&] { QTest::keyClick(text_, Qt::Key_End, Qt::ControlModifier); });
        timed(scrollWorst, [&] { bar->setValue(bar->maximum() / 2); });
        for (int i = 0; i < 20; ++i)
            timed(scrollWorst, [&] { QTest::keyClick(text_, Qt::Key_PageUp); });
        timed(scrollWorst, [&] { QTest::keyClick(text_, Qt::Key_Home, Qt::ControlModifier); });

        text_->SetSelStart(text_->Buffer().CharacterCount() / 2);
        settle();
        for (const char c : QByteArray("G0 X1 Y2 ; typed in the middle"))
            if (c)
                timed(typeWorst, [&] { QTest::keyClick(text_, c); });
        double enterWorst = 0;
        for (int i = 0; i < 5; ++i)
            timed(enterWorst, [&] { QTest::keyClick(text_, Qt::Key_Return); });
        std::printf("worst answer with the large program open: scrolling %.1f ms, typing a "
                    "character %.1f ms, a new line %.1f ms\n",
                    scrollWorst, typeWorst, enterWorst);
    }

private:
    Program program_;
    SimulatedPort port_;
    ModalDriver driver_;
    TMainForm* editor_ = nullptr;
    platform::TRichEdit* text_ = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    platform::TApplication app(argc, argv);
    Bench bench;
    const QString smallProgram = bench.writeProgram("small.iso", 2'000'000);
    const QString largeProgram = bench.writeProgram("large.iso", 20'000'000);
    // Taking turns, both sizes see the same load from the rest of the machine.
    Figures small;
    Figures large;
    for (int run = 0; run < Runs; ++run) {
        bench.measure(smallProgram, small);
        bench.measure(largeProgram, large);
    }
    std::printf("best of %d runs, ms        open  (reading)     save     find all\n", Runs);
    std::printf("2 MB  (%6d matches)  %8.1f (%8.1f) %8.1f %8.1f\n", small.matches, small.open,
                small.read, small.save, small.find);
    std::printf("20 MB (%6d matches)  %8.1f (%8.1f) %8.1f %8.1f\n", large.matches, large.open,
                large.read, large.save, large.find);
    std::printf("20 MB / 2 MB             %8.1f (%8.1f) %8.1f %8.1f   (linear: about 10)\n",
                large.open / small.open, large.read / small.read, large.save / small.save,
                large.find / small.find);
    std::printf("slowest open: 2 MB %.1f ms, 20 MB %.1f ms\n", small.openWorst, large.openWorst);
    bench.responsiveness();
    Program::writeSettings(QByteArray());
    return 0;
}
