// The settings file reader and writer (platform::TIniFile) on files as they come: byte-order
// marks, UTF-16, Latin-1 accents, files too large to be settings, saves that cannot finish, and a
// user's file over a shop's shared one.

#include "platform/IniFile.h"
#include "tests/support/SaveObstacles.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cerrno>

namespace {

using Writes = QList<QStringList>; // {section, key, value}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// text in the given encoding, with its byte-order mark: "UTF-8", "UTF-16LE", "UTF-16BE".
QByteArray marked(const char* encoding, const QString& text) {
    if (qstrcmp(encoding, "UTF-8") == 0)
        return "\xEF\xBB\xBF" + text.toUtf8();
    const bool little = qstrcmp(encoding, "UTF-16LE") == 0;
    QStringEncoder encoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    const QByteArray bytes = encoder(text);
    return (little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) + bytes;
}

// A settings file of exactly size bytes: [Com] Bits=8, then comment lines.
QByteArray settingsOfSize(qsizetype size) {
    QByteArray bytes = "[Com]\nBits=8\n";
    while (bytes.size() < size) {
        const qsizetype line = std::min<qsizetype>(80, size - bytes.size());
        bytes += (line == 1 ? QByteArray("\n") : ';' + QByteArray(line - 2, 'x') + '\n');
    }
    return bytes;
}

} // namespace

class IniFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void readsWhatTheFileSays_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // null: missing

        QTest::newRow("a value runs to the end of its line")
            << QByteArray("[Com]\nVitesse = 9600 ; the workshop's\n") << "Com"
            << "Vitesse"
            << "9600 ; the workshop's";
        QTest::newRow("names without regard to case")
            << QByteArray("[cOm]\r\nvItEsSe=4800\r\n") << "COM"
            << "VITESSE"
            << "4800";
        QTest::newRow("blanks around the header name")
            << QByteArray("  [ Com ]  \nBits=8\n") << "Com"
            << "Bits"
            << "8";
        QTest::newRow("the first of two keys") << QByteArray("[Com]\nBits=7\nBits=8\n") << "Com"
                                               << "Bits"
                                               << "7";
        QTest::newRow("the first of two sections")
            << QByteArray("[Com]\nBits=7\n[Filtre]\n[Com]\nBits=8\nNumCom=3\n") << "Com"
            << "NumCom" << QString();
        QTest::newRow("a commented key") << QByteArray("[Com]\n;Bits=8\n# Parite=0\n") << "Com"
                                         << "Bits" << QString();
        QTest::newRow("a key before any section") << QByteArray("Bits=8\n[Com]\n") << "Com"
                                                  << "Bits" << QString();
        QTest::newRow("a key of another section")
            << QByteArray("[Com]\n[Filtre]\nBits=8\n") << "Com"
            << "Bits" << QString();
        QTest::newRow("UTF-8 accents")
            << QByteArray("[Filtre]\nOpenFiltre1=Pièces|*.iso\n") << "Filtre"
            << "OpenFiltre1" << QString("Pièces|*.iso");
        QTest::newRow("Latin-1 accents") << QByteArray("[Filtre]\nOpenFiltre1=Pi\xE8"
                                                       "ces|*.iso\n")
                                         << "Filtre"
                                         << "OpenFiltre1" << QString("Pièces|*.iso");
        QTest::newRow("no line end at the end") << QByteArray("[Com]\nBits=8") << "Com"
                                                << "Bits"
                                                << "8";
        QTest::newRow("a UTF-8 mark before the first section")
            << marked("UTF-8", "[Com]\r\nBits=8\r\n") << "Com"
            << "Bits"
            << "8";
        QTest::newRow("UTF-16 LE")
            << marked("UTF-16LE", "[Filtre]\r\nOpenFiltre1=Pièces → tour|*.iso\r\n") << "Filtre"
            << "OpenFiltre1" << QString("Pièces → tour|*.iso");
        QTest::newRow("UTF-16 BE") << marked("UTF-16BE", "[Com]\nBits=8\n") << "Com"
                                   << "Bits"
                                   << "8";
    }

    void readsWhatTheFileSays() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QVERIFY(writeFile(path("read.INI"), file));
        const platform::TIniFile ini(path("read.INI"));
        QVERIFY(!ini.TooLarge());
        QCOMPARE(ini.ReadString(section, key, QString()), value);
    }

    void listsASectionInFileOrder() {
        QVERIFY(writeFile(path("ports.INI"), "[Ports]\nCOM2=/dev/ttyUSB1\n; COM3=/dev/pts/9\n"
                                             "com1 = /dev/ttyUSB0\nCOM2=/dev/ttyS9\n[Com]\n"
                                             "COM4=/dev/ttyS3\n"));
        platform::TIniFile ini(path("ports.INI"));
        ini.WriteString("Ports", "COM2", "/dev/ttyACM0");
        ini.WriteString("Ports", "COM5", "/dev/ttyS4");
        using Pairs = QList<QPair<QString, QString>>;
        QCOMPARE(ini.ReadSection("ports"), (Pairs{{"COM2", "/dev/ttyACM0"},
                                                  {"com1", "/dev/ttyUSB0"},
                                                  {"COM2", "/dev/ttyS9"},
                                                  {"COM5", "/dev/ttyS4"}}));
    }

    void writesKeysAndKeepsEveryOtherLine_data() {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("no file") << QByteArray() << Writes{{"Com", "Bits", "7"}}
                                 << QByteArray("[Com]\nBits=7\n");
        QTest::newRow("a key replaced in its line, a new one after the last non-blank line")
            << QByteArray("[Com]\r\n; comment\r\nBITS = 8 ; old\r\nOther=1\r\n\r\n[Machine]\r\n")
            << Writes{{"com", "Bits", "7"}, {"Com", "Langue", "1"}}
            << QByteArray("[Com]\r\n; comment\r\nBits=7\r\nOther=1\r\nLangue=1\r\n\r\n"
                          "[Machine]\r\n");
        QTest::newRow("a new section at the end, after a last line without its end")
            << QByteArray("[Machine]\nName=Lathe 2") << Writes{{"Com", "Bits", "7"}}
            << QByteArray("[Machine]\nName=Lathe 2\n[Com]\nBits=7\n");
        QTest::newRow("a new key after a header without its end")
            << QByteArray("[Com]") << Writes{{"Com", "Bits", "7"}} << QByteArray("[Com]\nBits=7\n");
        QTest::newRow("a key written twice, into the first of two sections")
            << QByteArray("[Com]\nA=1\n[Com]\nBits=8\n")
            << Writes{{"Com", "Bits", "6"}, {"COM", "bits", "7"}}
            << QByteArray("[Com]\nA=1\nbits=7\n[Com]\nBits=8\n");
        QTest::newRow("two new sections in order")
            << QByteArray("; mine\n")
            << Writes{{"Com", "Bits", "7"}, {"Filtre", "F1", "a"}, {"Com", "Parite", "2"}}
            << QByteArray("; mine\n[Com]\nBits=7\nParite=2\n[Filtre]\nF1=a\n");
        QTest::newRow("Latin-1 lines kept as they are")
            << QByteArray("; r\xE9glage de l'atelier\n[Com]\nBits=8\n")
            << Writes{{"Com", "Bits", "7"}}
            << QByteArray("; r\xE9glage de l'atelier\n[Com]\nBits=7\n");
        QTest::newRow("a UTF-8 mark kept, its first section found")
            << marked("UTF-8", "[Com]\r\nBits=8\r\n; fin\r\n")
            << Writes{{"Com", "Bits", "7"}, {"Com", "Langue", "1"}}
            << marked("UTF-8", "[Com]\r\nBits=7\r\n; fin\r\nLangue=1\r\n");
        QTest::newRow("a file that is only a UTF-8 mark")
            << marked("UTF-8", "") << Writes{{"Com", "Bits", "7"}}
            << marked("UTF-8", "[Com]\nBits=7\n");
        for (const char* encoding : {"UTF-16LE", "UTF-16BE"})
            QTest::addRow("%s, CR LF", encoding)
                << marked(encoding, "; réglé à l'atelier\r\n[Com]\r\nBits=8\r\n\r\n[Ports]\r\n"
                                    "COM1=/dev/ttyUSB0")
                << Writes{{"Com", "Bits", "7"}, {"Com", "Opérateur", "Zoé"}, {"Filtre", "F1", "é"}}
                << marked(encoding, "; réglé à l'atelier\r\n[Com]\r\nBits=7\r\nOpérateur=Zoé\r\n"
                                    "\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n[Filtre]\r\nF1=é\r\n");
        QTest::newRow("UTF-16LE, LF")
            << marked("UTF-16LE", "[Com]\nBits=8\n") << Writes{{"Com", "Bits", "7"}}
            << marked("UTF-16LE", "[Com]\nBits=7\n");
    }

    void writesKeysAndKeepsEveryOtherLine() {
        QFETCH(QByteArray, before);
        QFETCH(Writes, writes);
        QFETCH(QByteArray, after);
        const QString name = path("write.INI");
        QFile::remove(name);
        if (!before.isNull())
            QVERIFY(writeFile(name, before));
        platform::TIniFile ini(name);
        for (const QStringList& write : writes)
            ini.WriteString(write[0], write[1], write[2]);
        const platform::TResult written = ini.UpdateFile();
        QVERIFY2(written.ok, qPrintable(written.message));
        QCOMPARE(readFile(name), after);
        // Read back as last written, by this object and by a new one.
        const platform::TIniFile again(name);
        for (const QStringList& write : writes) {
            QString last;
            for (const QStringList& later : writes)
                if (later[0].compare(write[0], Qt::CaseInsensitive) == 0 &&
                    later[1].compare(write[1], Qt::CaseInsensitive) == 0)
                    last = later[2];
            QCOMPARE(ini.ReadString(write[0], write[1], "?"), last);
            QCOMPARE(again.ReadString(write[0], write[1], "?"), last);
        }
    }

    // A user's file over the shop's: what the user's lacks reads from under
    // it; written back, it gets what it had and what differs from under.
    void aFileOverDefaultsKeepsOnlyWhatDiffers_data() {
        QTest::addColumn<QByteArray>("own"); // null: no file
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<QByteArray>("after");

        const Writes asUnder{{"Com", "NumCom", "2"}, {"Ports", "COM2", "/dev/ttyLathe"}};
        QTest::newRow("no file, the values under: nothing added")
            << QByteArray() << asUnder << QByteArray("");
        QTest::newRow("a value that differs, a key under has not: added")
            << QByteArray() << Writes{{"Com", "NumCom", "3"}, {"Com", "Langue", "1"}}
            << QByteArray("[Com]\nNumCom=3\nLangue=1\n");
        QTest::newRow("a key the file had, at the value under: kept")
            << QByteArray("[Com]\nNumCom=4\n") << Writes{{"Com", "NumCom", "2"}}
            << QByteArray("[Com]\nNumCom=2\n");
        QTest::newRow("compared as read back: blanks and case of the name")
            << QByteArray("; mine\n") << Writes{{"com", "numcom", " 2 "}} << QByteArray("; mine\n");
        QTest::newRow("a key only the lowest file has, at its value")
            << QByteArray() << Writes{{"Com", "Bits", "8"}} << QByteArray("");
        QTest::newRow("the higher file wins over the lower")
            << QByteArray() << Writes{{"Com", "Vitesse", "4800"}}
            << QByteArray("[Com]\nVitesse=4800\n");
    }

    void aFileOverDefaultsKeepsOnlyWhatDiffers() {
        QFETCH(QByteArray, own);
        QFETCH(Writes, writes);
        QFETCH(QByteArray, after);
        QVERIFY(writeFile(path("shop.INI"),
                          "; the shop's\n[Com]\nNumCom=2\nVitesse=19200\n[Ports]\n"
                          "COM2=/dev/ttyLathe\n"));
        QVERIFY(writeFile(path("site.INI"), "[Com]\nVitesse=4800\nBits=8\n"));
        const QString name = path("user.INI");
        QFile::remove(name);
        if (!own.isNull())
            QVERIFY(writeFile(name, own));
        platform::TIniFile site(path("site.INI")), shop(path("shop.INI")), ini(name);
        shop.SetDefaults(site);
        ini.SetDefaults(shop);
        QCOMPARE(ini.ReadString("Com", "Bits", "?"), QString("8")); // from the lowest
        for (const QStringList& write : writes)
            ini.WriteString(write[0], write[1], write[2]);
        const platform::TResult written = ini.UpdateFile();
        QVERIFY2(written.ok, qPrintable(written.message));
        QCOMPARE(readFile(name), after);
        for (const QStringList& write : writes)
            QCOMPARE(ini.ReadString(write[0], write[1], "?"), write[2].trimmed());
        QVERIFY(readFile(path("shop.INI")).startsWith("; the shop's\n"));
    }

    void aSectionOverDefaultsListsItsOwnKeysThenTheOthers() {
        QVERIFY(writeFile(path("shop.INI"), "[Ports]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyLathe\n"));
        QVERIFY(writeFile(path("user.INI"), "[Ports]\ncom2=/dev/ttyUSB0\nCOM3=/dev/ttyMill\n"));
        platform::TIniFile ini(path("user.INI"));
        ini.SetDefaults(platform::TIniFile(path("shop.INI")));
        using Pairs = QList<QPair<QString, QString>>;
        QCOMPARE(
            ini.ReadSection("Ports"),
            (Pairs{{"com2", "/dev/ttyUSB0"}, {"COM3", "/dev/ttyMill"}, {"COM1", "/dev/ttyS0"}}));
        QCOMPARE(ini.ReadString("Ports", "COM2", "?"), QString("/dev/ttyUSB0"));
        QCOMPARE(ini.ReadInteger("Missing", "Key", 7), 7);
    }

    // A value (a device's name) may hold anything: what is written never
    // makes a line of its own, and reads back as it was.
    void aValueWithLineBreaksOrStrayBytesStaysOneLine_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("a section of its own") << QString("x\n[Ports]\nCOM1=/dev/evil");
        QTest::newRow("carriage return and tab") << QString("a\rb\tc");
        QTest::newRow("a byte of a name that is not UTF-8")
            << QString("/dev/serial/by-id/usb-") + QChar(0xDCE9) + "-if00";
        QTest::newRow("backslashes as they would read as an escape")
            << QString("C:\\x0A\\x5C\\\n\\xZZ\\");
    }
    void aValueWithLineBreaksOrStrayBytesStaysOneLine() {
        QFETCH(QString, value);
        const QString file = path("escaped.ini");
        QVERIFY(writeFile(file, "[Com]\nBits=8\n[Ports]\nCOM1=/dev/ttyUSB0\n"));
        {
            platform::TIniFile ini(file);
            ini.WriteString("Com", "Peripherique", value);
            ini.WriteString("Com", "Key\nCOM2", "1");
            QVERIFY(ini.UpdateFile().ok);
        }
        const QByteArray bytes = readFile(file);
        QCOMPARE(bytes.count('\n'), 6);
        QCOMPARE(bytes.count("\n[Ports]"), 1);
        const platform::TIniFile ini(file);
        QCOMPARE(ini.ReadString("Com", "Peripherique", "?"), value);
        QCOMPARE(ini.ReadString("Com", "Key\nCOM2", "?"), QString("1"));
        QCOMPARE(ini.ReadSection("Ports"),
                 (QList<QPair<QString, QString>>{{"COM1", "/dev/ttyUSB0"}}));
    }

    // A Windows path or a hand-written backslash reads as it always did.
    void aHandWrittenBackslashIsNotAnEscape() {
        const QString file = path("backslash.ini");
        QVERIFY(writeFile(file, "[Com]\nDossier=C:\\temp\\x41\\new\n"));
        QCOMPARE(platform::TIniFile(file).ReadString("Com", "Dossier", "?"),
                 QString("C:\\temp\\x41\\new"));
    }

    void aFileOverOneMebibyteIsNeitherReadNorWritten_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sparse");
        QTest::addColumn<bool>("refused");
        QTest::newRow("1 MiB") << qint64(1 << 20) << false << false;
        QTest::newRow("1 MiB and one byte") << qint64((1 << 20) + 1) << false << true;
        QTest::newRow("50 MB") << qint64(50'000'000) << true << true;
    }

    void aFileOverOneMebibyteIsNeitherReadNorWritten() {
        QFETCH(qint64, size);
        QFETCH(bool, sparse);
        QFETCH(bool, refused);
        const QString name = path("large.INI");
        {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray bytes = settingsOfSize(sparse ? 4096 : size);
            QCOMPARE(file.write(bytes), bytes.size());
            QVERIFY(file.resize(size)); // the rest a hole of zeros
        }
        const QByteArray before = readFile(name);
        QCOMPARE(before.size(), size);

        platform::TIniFile ini(name);
        ini.WriteInteger("Com", "Bits", 7); // the same size as Bits=8
        const platform::TResult written = ini.UpdateFile();
        QCOMPARE(ini.TooLarge(), refused);
        if (!refused) {
            QVERIFY2(written.ok, qPrintable(written.message));
            const platform::TIniFile again(name);
            QVERIFY(!again.TooLarge());
            QCOMPARE(again.ReadInteger("Com", "Bits", 0), 7);
            return;
        }
        QCOMPARE(platform::TIniFile(name).ReadInteger("Com", "Bits", 0), 0);
        QVERIFY(!written.ok);
        QCOMPARE(written.message, QString()); // TooLarge is the reason; the caller words it
        QVERIFY(readFile(name) == before);    // not QCOMPARE: no 50 MB in the log
        QCOMPARE(QDir(dir.path()).entryList({"large.INI*"}, QDir::Files), QStringList{"large.INI"});
    }

    void aSaveThatCannotFinishLeavesTheFileWhole_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("error");
        QTest::newRow("read-only folder") << "read-only folder" << EACCES;
        QTest::newRow("full disk") << "full disk" << EFBIG;
    }

    void aSaveThatCannotFinishLeavesTheFileWhole() {
        QFETCH(QString, obstacle);
        QFETCH(int, error);
        QTemporaryDir root;
        QVERIFY(QFile::setPermissions(root.path(), QFile::permissions(root.path()) |
                                                       QFile::ExeGroup | QFile::ExeOther));
        const QString folder = root.filePath("settings");
        QVERIFY(QDir().mkdir(folder));
        const QString name = folder + "/tarvelon.INI";
        const QByteArray before = settingsOfSize(200'000); // more than the disk takes

        platform::TResult written;
        if (obstacle == "full disk") {
            QVERIFY(writeFile(name, before));
            platform::TIniFile ini(name);
            ini.WriteInteger("Com", "Bits", 7);
            const FullDisk disk(64 * 1024);
            if (!disk.unavailable().isEmpty())
                QSKIP(qPrintable("no file size limit: " + disk.unavailable()));
            written = ini.UpdateFile();
        } else {
            const ReadOnlyFolder readOnly(folder, name, before);
            if (!readOnly.unavailable().isEmpty())
                QSKIP(qPrintable(readOnly.unavailable()));
            platform::TIniFile ini(name);
            ini.WriteInteger("Com", "Bits", 7);
            const ReadOnlyFolder::Acting acting(readOnly);
            QVERIFY2(acting.failed().isEmpty(), qPrintable(acting.failed()));
            // The file itself could be written in place.
            QVERIFY(QFile(name).open(QIODevice::WriteOnly | QIODevice::Append));
            written = ini.UpdateFile();
        }
        QVERIFY(!written.ok);
        QCOMPARE(written.message, qt_error_string(error));
        QVERIFY(readFile(name) == before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"tarvelon.INI"});
    }
};

TARVELON_TEST_MAIN(IniFileTest)
#include "test_ini_file.moc"
