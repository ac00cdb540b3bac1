// A binary send through the real ser2net to a pseudo-terminal whose other
// side reads at the pace of a real line (baud / 10 bytes a second): how close
// the send keeps to that pace, and how long after the last byte arrived the
// program says "Fin de Transfert !".
//
//   bench_network_line [rfc2217|tcp] [BAUD] [KIB]    default: rfc2217 115200 1024
//
// The paced reader runs in a child process so that its sleeps never hold up
// the program's event loop.

#include "bench/support/PacedLine.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/Ser2net.h"
#include "widgets/Application.h"

#include <QFile>
#include <QPushButton>
#include <cstdio>
#include <cstring>

using namespace bench;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::TApplication app(argc, argv);
    const bool raw = argc > 1 && std::strcmp(argv[1], "tcp") == 0;
    const int baud = argc > 2 ? std::atoi(argv[2]) : 115200;
    const int64_t size = (argc > 3 ? std::atoll(argv[3]) : 1024) * 1024;
    const double pace = baud / 10.0;

    Pty pty;
    Ser2net ser2net(pty, raw ? Ser2net::Protocol::Tcp : Ser2net::Protocol::Rfc2217);
    if (!ser2net.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(ser2net.error()));
        return 1;
    }
    Program program;
    Program::writeSettings(
        QString("[Com]\nLangue=1\nBits=8\nParite=0\nVitesse=%1\n[Ports]\nCOM1=%2\n")
            .arg(baud)
            .arg(ser2net.url())
            .toUtf8());
    program.start(&platform::OpenSerialDevice);

    const QByteArray content = binaryData(size);
    const QString path = program.path("p.bin");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != size)
        qFatal("cannot write %s", qPrintable(path));
    file.close();

    double announced = 0;
    QObject::connect(&program.form()->Link, &TLink::statusText, [&](const QString& text) {
        if (announced == 0 && text == "Fin de Transfert !")
            announced = now();
    });
    Paced reader = pacedReader(pty.master(), content, pace);
    {
        ModalDriver driver;
        driver.expect(ModalDriver::chooseFile(path));
        program.control<QPushButton>("Envoyer")->click();
    }
    // Checked often: the delay of the end's announcement is one of the figures.
    waitUntil([&] { return announced != 0 && finished(reader); },
              int(3 * size / pace * 1000) + 60000, 5);
    const Report r = reportOf(reader);

    const int64_t bound = program.form()->Link.FileSortie();
    std::printf("%s through ser2net, %d baud, %lld bytes, reader at %.0f B/s\n",
                raw ? "raw TCP" : "RFC 2217", baud, static_cast<long long>(size), pace);
    std::printf("  arrived whole and in order: %s (%lld bytes)\n",
                r.same && r.bytes == size ? "yes" : "NO", static_cast<long long>(r.bytes));
    std::printf("  pace kept: %.4f of the line's (%.2f s for %.2f s of line time)\n",
                r.last > r.first ? (r.bytes - 1) / pace / (r.last - r.first) : 0.0,
                r.last - r.first, (r.bytes - 1) / pace);
    std::printf("  \"Fin de Transfert !\" %.3f s after the last byte arrived "
                "(bound: one tick 0.100 s + %lld bytes in flight = %.3f s)\n",
                announced - r.last, static_cast<long long>(bound), 0.1 + bound / pace);
    return r.same && r.bytes == size ? 0 : 1;
}
