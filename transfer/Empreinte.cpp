#include "transfer/Empreinte.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEmpreinte::TEmpreinte() : Hash(QCryptographicHash::Sha256) {}

TEmpreinte::~TEmpreinte() = default;

void TEmpreinte::commencer(const QString& folder) {
    Hash.reset();
    Copie.reset();
    SansCodes = false;
    Retenue.clear();
    Dossier = folder;
    if (Dossier.isEmpty())
        return;
    if (!QDir().mkpath(Dossier)) {
        abandonner(QString("cannot make the folder"));
        return;
    }
    // Hidden from a listing of the store, and made new for each send.
    Copie = std::make_unique<QTemporaryFile>(QDir(Dossier).filePath(".sending-XXXXXX"));
    if (!Copie->open())
        abandonner(Copie->errorString());
}

void TEmpreinte::sansCodesDeLigne() {
    SansCodes = true;
    AvantProgramme = true;
}

void TEmpreinte::ajouter(const char* data, int64_t count) {
    if (count <= 0)
        return;
    if (!SansCodes) {
        hacher(data, count);
        return;
    }
    constexpr char DC1 = 0x11, DC2 = 0x12, DC3 = 0x13, DC4 = 0x14;
    int64_t debut = 0;
    while (AvantProgramme && debut < count) {
        const char c = data[debut];
        if (c != DC1 && c != DC3)
            AvantProgramme = false;
        if (c == DC2 || c == DC1 || c == DC3)
            ++debut;
    }
    int64_t fin = count;
    while (fin > debut && (data[fin - 1] == DC3 || data[fin - 1] == DC4))
        --fin;
    if (fin > debut) {
        // Codes held from before are inside the program after all.
        hacher(Retenue.constData(), Retenue.size());
        Retenue.clear();
        hacher(data + debut, fin - debut);
    }
    Retenue.append(data + fin, qsizetype(count - fin));
}

void TEmpreinte::hacher(const char* data, int64_t count) {
    if (count <= 0)
        return;
    Hash.addData(QByteArrayView(data, qsizetype(count)));
    if (Copie && Copie->write(data, count) != count)
        abandonner(Copie->errorString());
}

QString TEmpreinte::terminer(bool garder) {
    const QString sha256 = QString::fromLatin1(Hash.result().toHex());
    Hash.reset();
    // Codes still held are the program's end codes.
    Retenue.clear();
    if (!Copie)
        return sha256;
    std::unique_ptr<QTemporaryFile> copie = std::move(Copie);
    if (!garder)
        return sha256;
    const QString target = QDir(Dossier).filePath(sha256);
    if (QFileInfo::exists(target)) {
        // The same content sent again: its time says when it last went.
        ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), nullptr, 0);
        return sha256;
    }
    // Whole on the disk before it takes its name: a crash leaves the copy
    // whole or absent, never a short file under a program's hash.
    if (!copie->flush() || ::fsync(copie->handle()) != 0) {
        std::fprintf(stderr, "tarvelon: the copy of the program sent cannot be kept in %s: %s\n",
                     qPrintable(Dossier), std::strerror(errno));
        return sha256;
    }
    ::fchmod(copie->handle(), 0644);
    if (::rename(QFile::encodeName(copie->fileName()).constData(),
                 QFile::encodeName(target).constData()) == 0)
        copie->setAutoRemove(false);
    else
        std::fprintf(stderr, "tarvelon: the copy of the program sent cannot be kept in %s: %s\n",
                     qPrintable(Dossier), std::strerror(errno));
    return sha256;
}

void TEmpreinte::abandonner(const QString& why) {
    std::fprintf(stderr, "tarvelon: no copy of the program sent is kept in %s: %s\n",
                 qPrintable(Dossier), qPrintable(why));
    Copie.reset();
}
