// The room the store of programs sent takes: 10,000 sends of 100 distinct
// programs to 4 machines, each send keeping its copy and noting the last
// version sent as a send that runs to its end does (its source read through
// the hash and copy, then the note), against the 100 programs' own size.
// The line is left out: at its pace 10,000 sends would take hours, and the
// store sees none of it.
#include "transfer/Empreinte.h"
#include "transfer/Envois.h"
#include "transfer/Source.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int kPrograms = 100;
constexpr int kSends = 10000;
constexpr int kMachines = 4;

// Program n: about 20 KB of blocks, its own number and feeds.
QByteArray program(int n) {
    QByteArray text = "%\nO" + QByteArray::number(1000 + n) + " (BENCH)\n";
    for (int block = 1; text.size() < 20000; ++block)
        text += "N" + QByteArray::number(block * 10) + " G01 X" + QByteArray::number(block % 97) +
                ".5 Y" + QByteArray::number((block * n) % 113) + ". F" +
                QByteArray::number(100 + n) + "\n";
    return text + "M30\n%\n";
}

struct Room {
    int files = 0;
    qint64 bytes = 0;  // their sizes
    qint64 blocks = 0; // what the disk gives them, in bytes
};

// The files under folder, or directly in it only.
Room roomOf(const QString& folder, bool below) {
    Room room;
    QDirIterator files(folder, QDir::Files | QDir::Hidden,
                       below ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (files.hasNext()) {
        struct stat info {};
        if (::stat(QFile::encodeName(files.next()).constData(), &info) != 0)
            continue;
        ++room.files;
        room.bytes += info.st_size;
        room.blocks += qint64(info.st_blocks) * 512;
    }
    return room;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString store = dir.filePath("sent");
    qint64 programsBytes = 0;
    QStringList paths;
    for (int n = 0; n < kPrograms; ++n) {
        paths << dir.filePath(QString("O%1.nc").arg(1000 + n));
        QFile file(paths.last());
        const QByteArray text = program(n);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(paths.last()));
        programsBytes += text.size();
    }
    const Room programs = roomOf(dir.path(), false);

    const TEnvois envois(store);
    TEmpreinte empreinte;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    QElapsedTimer timer;
    timer.start();
    for (int send = 0; send < kSends; ++send) {
        const int n = send % kPrograms;
        TSource source = TSource::Fichier(paths[n]);
        empreinte.commencer(store);
        source.setEmpreinte(&empreinte);
        if (source.Ouvrir() != TSource::Ouverture::Ouverte)
            qFatal("cannot open %s", qPrintable(paths[n]));
        while (source.Lire(buffer.data(), buffer.size()) > 0) {
        }
        const QString sha256 = source.TerminerEmpreinte(true, 0);
        QString why;
        // Each program goes to every machine in turn.
        if (!envois.noterDernier(QString("machine-%1").arg(send / kPrograms % kMachines),
                                 QString("O%1").arg(1000 + n), sha256, &why))
            qFatal("cannot note the send: %s", qPrintable(why));
    }
    const double seconds = timer.nsecsElapsed() / 1e9;

    const Room copies = roomOf(store, false);
    const Room notes = roomOf(store + "/last", true);
    std::printf("%d sends of %d programs (%lld bytes, %lld on disk) to %d machines in %.2f s\n",
                kSends, kPrograms, static_cast<long long>(programsBytes),
                static_cast<long long>(programs.blocks), kMachines, seconds);
    std::printf("copies kept: %d files, %lld bytes, %lld on disk (%.2f times the programs)\n",
                copies.files, static_cast<long long>(copies.bytes),
                static_cast<long long>(copies.blocks), double(copies.bytes) / programsBytes);
    std::printf("notes of the last sent: %d files, %lld bytes, %lld on disk\n", notes.files,
                static_cast<long long>(notes.bytes), static_cast<long long>(notes.blocks));
    std::printf("the whole store: %lld bytes on disk, %.2f times the programs' own\n",
                static_cast<long long>(copies.blocks + notes.blocks),
                double(copies.blocks + notes.blocks) / programs.blocks);
    return 0;
}
