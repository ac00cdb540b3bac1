#include "platform/PosixSerialDevice.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/Program.h"
#include "tests/support/Pty.h"
#include "tests/support/TestMain.h"
#include "tests/support/Transfers.h"
#include "transfer/Debit.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>

namespace {

// What the window shows right after each tick, with what the link says at that moment.
struct Reading {
    QString field;
    TAvancement avancement;
    qint64 ms; // since the log began
};

class FieldLog {
public:
    explicit FieldLog(Program& program) {
        clock_.start();
        QObject::connect(program.form()->findChild<QTimer*>("Timer1"), &QTimer::timeout, &context_,
                         [this, &program] {
                             readings.append({program.form()->TransferText(),
                                              program.form()->Link.avancement(), clock_.elapsed()});
                         });
    }
    QList<Reading> readings;

private:
    QObject context_;
    QElapsedTimer clock_;
};

// COM1 on the pseudo-terminal at 9600 baud; under XON/XOFF a send goes at the line's pace, as
// on a real line, whatever the pseudo-terminal would take.
void startPaced(Program& program, const Pty& pty, int bits, int langue) {
    Program::writeSettings(QString("[Com]\nLangue=%1\nBits=%2\nParite=%3\nVitesse=9600\n"
                                   "Flux=xonxoff\n[Ports]\nCOM1=%4\n")
                               .arg(langue)
                               .arg(bits)
                               .arg(bits == 7 ? 2 : 0)
                               .arg(pty.slavePath())
                               .toUtf8());
    program.start(&platform::PosixSerialDevice::open);
}

} // namespace

class TransferRateTest : public QObject {
    Q_OBJECT

private slots:
    // Readings every 100 ms at a given pace; the rate and time left after the last one.
    void rateOverTheLastSeconds_data() {
        QTest::addColumn<QList<int>>("bytesPerTick");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("left"); // for 10000 bytes; -1: not known
        QTest::newRow("under a second: not known yet") << QList<int>(9, 100) << -1.0 << -1;
        QTest::newRow("steady") << QList<int>(30, 100) << 1000.0 << 7;
        // 3000 bytes in the first second, then 20 s at 50 B/s: the start no longer counts.
        QTest::newRow("a fast start long ago")
            << QList<int>(10, 300) + QList<int>(200, 5) << 50.0 << 120;
        // The line stops: within the window the rate falls, and past it nothing is left to say.
        QTest::newRow("stopped for 2 s") << QList<int>(30, 100) + QList<int>(20, 0) << 600.0 << 12;
        QTest::newRow("stopped for 6 s") << QList<int>(30, 100) + QList<int>(60, 0) << 0.0 << -1;
    }
    void rateOverTheLastSeconds() {
        QFETCH(QList<int>, bytesPerTick);
        QFETCH(double, rate);
        QFETCH(int, left);
        TDebit debit;
        debit.start();
        int64_t done = 0;
        debit.note(0, 0);
        for (qsizetype i = 0; i < bytesPerTick.size(); ++i)
            debit.note(done += bytesPerTick[i], (i + 1) * 100);
        if (rate < 0)
            QVERIFY(debit.debit() < 0);
        else
            QVERIFY2(std::abs(debit.debit() - rate) < 0.5,
                     qPrintable(QString::number(debit.debit())));
        QCOMPARE(debit.secondesRestantes(10000), int64_t(left));
    }

    void percentOfTheAnnouncedSize() {
        QCOMPARE(TDebit::pourcent(0, 3000), 0);
        QCOMPARE(TDebit::pourcent(2999, 3000), 99);
        QCOMPARE(TDebit::pourcent(3000, 3000), 100);
        QCOMPARE(TDebit::pourcent(int64_t(3) << 40, int64_t(6) << 40), 50);
    }

    void aSendShowsPercentRateAndTimeLeft_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("end");
        QTest::newRow("French") << 1 << "^(\\d+) % – (\\d+) o/s – reste (\\d+):(\\d\\d)$"
                                << "Fin de Transfert !";
        QTest::newRow("English") << 2 << "^(\\d+)% – (\\d+) B/s – (\\d+):(\\d\\d) left$"
                                 << "End of transmission !";
    }
    void aSendShowsPercentRateAndTimeLeft() {
        QFETCH(int, langue);
        QFETCH(QString, pattern);
        QFETCH(QString, end);
        Pty pty;
        ModalDriver driver;
        Program program;
        startPaced(program, pty, 8, langue);
        FieldLog log(program);
        const QByteArray file = letters(3000); // about 3 s at 9600 baud
        send(program, driver, writeFile(program, "p.bin", file));
        QByteArray line;
        QVERIFY(untilTick(
            program,
            [&] {
                line += pty.read();
                return program.form()->Link.etat() == TLink::Etat::Repos;
            },
            20000));
        line += pty.readExactly(file.size() - line.size(), 2000);
        QCOMPARE(line, file);

        const QRegularExpression shape(pattern);
        int full = 0;
        QString shownRate;
        qint64 rateSince = -1;
        for (const Reading& reading : log.readings) {
            if (reading.field.isEmpty())
                continue;
            // The rate and the time left stay a second before they change, however the percent
            // moves: figures redrawn at every tick cannot be read.
            const QString suite = reading.field.section(' ', 1);
            if (suite != shownRate) {
                // A millisecond for the clocks' rounding.
                QVERIFY2(
                    rateSince < 0 || reading.ms - rateSince >= 999,
                    qPrintable(
                        QString("%1 after %2 ms").arg(reading.field).arg(reading.ms - rateSince)));
                shownRate = suite;
                rateSince = reading.ms;
            }
            // Before the rate is known the field holds the percent alone.
            const QRegularExpressionMatch match = shape.match(reading.field);
            const int percent = match.hasMatch()
                                    ? match.captured(1).toInt()
                                    : reading.field.section(' ', 0, 0).remove('%').toInt();
            QCOMPARE(percent, int(reading.avancement.faits * 100 / reading.avancement.annonces));
            if (!match.hasMatch()) {
                QVERIFY2(!reading.field.contains('/'), qPrintable(reading.field));
                continue;
            }
            ++full;
            const int rate = match.captured(2).toInt();
            QVERIFY(rate > 0);
            // The time left is what remains at that rate, worked out at most a second ago.
            const int left = match.captured(3).toInt() * 60 + match.captured(4).toInt();
            const double expected =
                double(reading.avancement.annonces - reading.avancement.faits) / rate;
            QVERIFY2(std::abs(left - expected) <= 2.5,
                     qPrintable(QString("%1 for %2").arg(reading.field).arg(expected)));
        }
        QVERIFY2(full >= 5, qPrintable(QString::number(full)));
        // The end clears the field and leaves the status line its own text.
        QCOMPARE(program.form()->TransferText(), QString());
        QVERIFY(!program.form()->findChild<QLabel*>("TransferField")->isVisible());
        QVERIFY(untilTick(program, [&] { return program.form()->StatusText() == end; }));
        QVERIFY(driver.unexpected().isEmpty());
    }

    void aReceptionShowsBytesAndRate_data() {
        QTest::addColumn<int>("langue");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("French") << 1 << "^(\\d+) octets – (\\d+) o/s$";
        QTest::newRow("English") << 2 << "^(\\d+) bytes – (\\d+) B/s$";
    }
    void aReceptionShowsBytesAndRate() {
        QFETCH(int, langue);
        QFETCH(QString, pattern);
        Pty pty;
        ModalDriver driver;
        Program program;
        startPaced(program, pty, 7, langue);
        FieldLog log(program);
        driver.expect(ModalDriver::press(langue == 1 ? "Oui" : "Yes"));
        program.control<QPushButton>("Recevoir")->click();
        QCOMPARE(program.form()->Link.etat(), TLink::Etat::Reception);

        // The controller punches a line every 100 ms for two and a half seconds, then the end.
        QByteArray punched = "%\n";
        QTimer controller;
        int lines = 0;
        connect(&controller, &QTimer::timeout, this, [&] {
            const QByteArray next = ++lines <= 25 ? QByteArray("N10 G01 X10.5 Y20.25 F300\n")
                                                  : QByteArray("M30\n%\x13");
            punched += next;
            pty.write(next);
            if (lines > 25)
                controller.stop();
        });
        pty.write(punched);
        controller.start(100);
        driver.expect(ModalDriver::cancel()); // the save dialog at the end
        QVERIFY(untilTick(
            program, [&] { return driver.seen().size() == 2; }, 20000));

        const QRegularExpression shape(pattern);
        int withRate = 0;
        for (const Reading& reading : log.readings) {
            if (reading.field.isEmpty())
                continue;
            const QRegularExpressionMatch match = shape.match(reading.field);
            QCOMPARE(reading.field.section(' ', 0, 0).toLongLong(), reading.avancement.faits);
            if (match.hasMatch()) {
                ++withRate;
                QVERIFY(match.captured(2).toInt() > 0);
            } else {
                QCOMPARE(reading.field.section(' ', 2), QString()); // the count alone
            }
        }
        QVERIFY2(withRate >= 5, qPrintable(QString::number(withRate)));
        QCOMPARE(program.form()->TransferText(), QString());
        QVERIFY(driver.unexpected().isEmpty());
    }
};

TARVELON_TEST_MAIN(TransferRateTest)
#include "test_transfer_rate.moc"
