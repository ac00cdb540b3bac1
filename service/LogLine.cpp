#include "service/LogLine.h"

#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

QByteArray LigneDuJournal(const QString& text, TGravite gravite, bool journald) {
    // A line that starts in lower case goes on the sentence before it (a
    // message wrapped); any other begins a clause of its own.
    QString lines = text;
    lines.replace("\r\n", "\n").replace('\r', '\n');
    QString line;
    for (const QString& part : lines.split('\n')) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!line.isEmpty())
            line +=
                trimmed.front().isLower() || QString(".;:,?!").contains(line.back()) ? " " : "; ";
        line += trimmed;
    }
    // "...plugged in?; trying again": one mark where two texts met. (No
    // static regular expression here: Qt's messages at exit come this way
    // too, after such statics are gone.)
    QString folded;
    for (const QChar c : line) {
        if (c == ';') {
            qsizetype mark = folded.size() - 1;
            while (mark >= 0 && folded[mark] == ' ')
                --mark;
            if (mark >= 0 && QString("?!").contains(folded[mark]))
                continue;
            if (mark >= 0 && QString(".:,;").contains(folded[mark]))
                folded.truncate(mark);
        }
        folded += c;
    }
    QByteArray bytes = folded.toUtf8() + '\n';
    if (journald)
        bytes.prepend('<' + QByteArray::number(static_cast<int>(gravite)) + '>');
    return bytes;
}

bool VersJournald() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    struct stat st {};
    if (colon < 0 || ::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return stream.left(colon).toULongLong() == st.st_dev &&
           stream.mid(colon + 1).toULongLong() == st.st_ino;
}
