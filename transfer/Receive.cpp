#include "transfer/Link.h"

#include "platform/File.h"
#include "program/Compare.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// The per-user cache folder, where a reception goes when the starting folder
// cannot take its Tarvel.tmp (not writable, or another window's reception
// holds it).
QString CacheFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(folder);
    return folder;
}

// Lines of one program that may receive at once into the cache folder.
constexpr int kOtherLines = 256;

// The reception's file read at offsets, never by its name nor through its
// own position, which a later write would use.
class LectureRecu : public QIODevice {
public:
    LectureRecu(platform::TFileHandle& file, int64_t size) : File(file), Taille(size) {}
    qint64 size() const override { return Taille; }

protected:
    qint64 readData(char* data, qint64 max) override {
        const int64_t count = std::min<int64_t>(max, Taille - pos());
        return count <= 0 ? 0 : File.readAt(data, count, pos());
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    platform::TFileHandle& File;
    int64_t Taille;
};

} // namespace

// The temporary file belongs to one reception: made new, ours alone, held
// open and locked until the reception has been offered for saving.
bool TLink::Reception(bool garderEntree) {
    FichierTemp = CheminTemp;
    bool created = hTemp.createOwn(FichierTemp);
    // Then the cache folder's: another program's reception may hold one name,
    // and the other lines of this one the next ones.
    QStringList names = {"Tarvel.tmp", QString("Tarvel-%1.tmp").arg(::getpid())};
    for (int n = 2; n <= kOtherLines; ++n)
        names << QString("Tarvel-%1-%2.tmp").arg(::getpid()).arg(n);
    for (const QString& name : names) {
        if (created)
            break;
        FichierTemp = QDir(CacheFolder()).filePath(name);
        created = hTemp.createOwn(FichierTemp);
    }
    if (!created) {
        FichierTemp = CheminTemp;
        return false;
    }
    NonEnregistre = false;
    Incomplet = false;
    Empreinte.commencer();
    if (RecuSansCodes && Config.iso())
        Empreinte.sansCodesDeLigne();
    Transfert = Etat::Reception;
    NomFichierC.clear();
    NbLus = 0; // nothing read yet: no DC3 to look at
    SetProgressPosition(0);
    SetProgressMaximum(16000);
    // Whatever the controller sent before arming is not part of the program;
    // it is dropped before RTS invites the controller to punch, with what it
    // punched into a send.
    if (!garderEntree)
        Poincon.clear();
    if (hCom && !garderEntree)
        hCom->purgeInput();
    ComRtsControle(2);
    if (hCom)
        hCom->setRts(true);
    Total = 0;
    // Until its first byte, a reception starts when it is armed.
    DebutTransfert = QDateTime::currentDateTimeUtc();
    emit statusText(FichierTemp == CheminTemp
                        ? Texte(" Attente reception!", " Waiting for receipt!")
                        : Texte(" Attente reception! (Tarvel.tmp est pris : réception dans %1)",
                                " Waiting for receipt! (Tarvel.tmp is taken: receiving into %1)")
                              .arg(FichierTemp));
    return true;
}

QString TLink::erreurTemp() const {
    return QString::fromLocal8Bit(std::strerror(hTemp.lastError()));
}

QString TLink::Enregistrer(const QString& path, bool write) {
    NomFichierC = path;
    // Read from the file this reception holds, not by its name, which
    // another program may have reused meanwhile.
    if (write) {
        const platform::TResult saved = platform::CopyToFile(hTemp, Total, NomFichierC);
        if (!saved.ok) {
            hTemp.close();
            return Texte("Impossible d'enregistrer %1\nLe programme reçu reste dans %2",
                         "Cannot save %1\nThe received program stays in %2")
                .arg(saved.message, FichierTemp);
        }
    }
    hTemp.close();
    platform::TFileHandle saved;
    saved.openRead(NomFichierC);
    if (!saved.isOpen() || saved.size() != Total)
        return Texte("Taille du fichier final\ndifferente du fichier Tarvel.tmp",
                     "Final file size\ndiffers from the file Tarvel.tmp");
    NonEnregistre = !write;
    return QString();
}

void TLink::Conserver() {
    hTemp.close();
}

QByteArray TLink::Recu(int64_t depuis, int64_t longueur) {
    if (!hTemp.isOpen() || depuis >= Total)
        return {};
    const int64_t size = longueur < 0 ? Total - depuis : std::min(longueur, Total - depuis);
    QByteArray bytes(size, Qt::Uninitialized);
    const int64_t read = hTemp.readAt(bytes.data(), bytes.size(), depuis);
    bytes.truncate(std::max<int64_t>(read, 0));
    return bytes;
}

TComparaison TLink::ComparerRecu(QIODevice& envoye) {
    if (!hTemp.isOpen())
        return {};
    LectureRecu recu(hTemp, Total);
    recu.open(QIODevice::ReadOnly);
    return Comparer(envoye, recu);
}
