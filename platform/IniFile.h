#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>

namespace platform {

// An INI file edited in place: keys that are written replace their line,
// missing keys and sections are added, and every other line (comments, blank
// lines, other sections and keys, line ends) is kept byte for byte.
// Section and key names compare without regard to case.
class TIniFile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }

    // The value of a decimal integer key, or def when it is missing or not a number.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    // The value of a key (blanks around it dropped, at most 2047 characters), or def.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // All keys of a section with their values, in file order.
    QList<QPair<QString, QString>> ReadSection(const QString& section) const;

    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Writes the file back; throws platform::Error naming the file on failure.
    void UpdateFile() const;

private:
    struct Line {
        QByteArray text; // without its line end
        QByteArray end;  // "\r\n", "\n" or "" for a last line without one
    };
    // Index of the section's header line, or -1.
    int findSection(const QString& section) const;
    // Index of the key's line in the section starting at header, or -1.
    int findKey(int header, const QString& key) const;
    // One past the last line of the section starting at header.
    int sectionEnd(int header) const;
    const QByteArray& newLineEnd() const;

    QString fileName_;
    QList<Line> lines_;
};

} // namespace platform
