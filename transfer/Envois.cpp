/*
 * Finds, notes and prunes the copies of sent programs kept in one folder. Copies lie directly in
 * it under their SHA-256, while last/machine/program holds a small note with the hash last sent
 * there. Noting and looking up both go through copie(), so a hash counts only while its copy
 * exists, and pruning reads the notes to learn which copies must stay. An empty folder path turns
 * the store off: lookups give "", noting succeeds without writing, pruning drops nothing.
 */
#include "transfer/Envois.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr char kLast[] = "last";

bool IsSha256(const QString& text) {
    static const QRegularExpression hex("^[0-9a-f]{64}$");
    return hex.match(text).hasMatch();
}

// A machine's name or a program's as a file name: nothing in it can climb
// out of the folder or hide the file ('.' and '/' are encoded too).
QString FileName(const QString& name) {
    // A lone % stands for an empty name and cannot clash with an encoded one, where two hex digits
    // follow each %.
    return name.isEmpty() ? QString("%")
                          : QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArray(), "."));
}

QString ShaIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // 80 bytes cover the 64 digits and the line end; a longer text fails the check and reads as no
    // note.
    const QString sha256 = QString::fromLatin1(file.read(80)).trimmed();
    return IsSha256(sha256) ? sha256 : QString();
}

} // namespace

QString TEnvois::DossierUtilisateur() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Tarvelon/sent";
}

QString TEnvois::DossierService() {
    // systemd's StateDirectory= may name several folders: the first is the unit's.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(':', 0, 0);
    return (state.isEmpty() ? QString("/var/lib/tarvelon") : state) + "/sent";
}

QString TEnvois::copie(const QString& sha256) const {
    if (Dossier.isEmpty() || !IsSha256(sha256))
        return QString();
    const QString path = QDir(Dossier).filePath(sha256);
    return QFileInfo(path).isFile() ? path : QString();
}

bool TEnvois::noterDernier(const QString& machine, const QString& programme, const QString& sha256,
                           QString* error) const {
    if (programme.isEmpty() || copie(sha256).isEmpty())
        return true;
    const QString folder = QDir(Dossier).filePath(QString(kLast) + '/' + FileName(machine));
    QSaveFile note(QDir(folder).filePath(FileName(programme)));
    // The folder must exist before the note can be opened. 65 is the 64 digits copie() has just
    // checked plus the newline; until commit() succeeds, an earlier note stays as it was.
    const bool ok = QDir().mkpath(folder) && note.open(QIODevice::WriteOnly) &&
                    note.write(sha256.toLatin1() + '\n') == 65 && note.commit();
    if (!ok && error)
        *error = QString("%1: %2").arg(note.fileName(), note.errorString());
    return ok;
}

QString TEnvois::dernier(const QString& machine, const QString& programme) const {
    if (Dossier.isEmpty() || programme.isEmpty())
        return QString();
    const QString sha256 = ShaIn(QDir(Dossier).filePath(QString(kLast) + '/' + FileName(machine) +
                                                        '/' + FileName(programme)));
    return copie(sha256).isEmpty() ? QString() : sha256;
}

int TEnvois::elaguer(int days) const {
    if (Dossier.isEmpty() || !QFileInfo(Dossier).isDir())
        return 0;
    QSet<QString> kept;
    // Notes are gathered before anything is removed, from every machine's folder, so a copy that
    // one machine still needs survives.
    QDirIterator notes(QDir(Dossier).filePath(kLast), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (notes.hasNext())
        if (const QString sha256 = ShaIn(notes.next()); !sha256.isEmpty())
            kept.insert(sha256);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime before = now.addDays(-days);
    int dropped = 0;
    // Not recursive, so the notes under last are never candidates.
    const QFileInfoList files =
        QDir(Dossier).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        const QDateTime changed = file.lastModified().toUTC();
        // A copy being written has a name of its own; a day old, its send is
        // long over and a crash left it.
        const bool unfinished = name.startsWith(".sending-") && changed < now.addDays(-1);
        // With days at 30, a copy last modified 31 days ago goes unless a note names it.
        const bool old = IsSha256(name) && changed < before && !kept.contains(name);
        if ((unfinished || old) && QFile::remove(file.filePath()))
            ++dropped;
    }
    return dropped;
}
