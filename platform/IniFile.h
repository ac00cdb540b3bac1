#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// An INI file edited in place: keys that are written replace their line,
// missing keys and sections are added, and every other line (comments, blank
// lines, other sections and keys, line ends) is kept byte for byte.
// Section and key names compare without regard to case; a value runs to the
// end of its line (a ';' after it is part of it, as with the Windows INI
// functions).
//
// The file is read once and its sections and keys indexed, so reading and
// writing take time in proportion to its size. It may start with a UTF-8
// byte-order mark, kept on writing; a UTF-16 file (little or big endian, with
// its byte-order mark) is read as UTF-16 and written back as UTF-16 with the
// same mark and line ends. Other files are UTF-8, or Latin-1 where a piece
// is not valid UTF-8.
class TIniFile {
public:
    // A settings file is a few hundred bytes: anything over this is not one,
    // and is neither read nor written over.
    static constexpr qsizetype MaxSize = 1 << 20;

    // Reads the file if it exists; a missing or unreadable file reads as empty.
    // A file over MaxSize is not read: TooLarge says so, every Read* gives
    // its default and UpdateFile leaves the file as it is.
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }
    // The file was over MaxSize and not read. The caller words it in the
    // operator's language, which this layer does not know.
    bool TooLarge() const { return tooLarge_; }

    // Keys this file does not have are read from under (a user's file over
    // the shop's shared one, itself maybe over another). A key this file
    // does not have, written with the value it reads from under, is not
    // added: the file keeps what differs, and a later change under reaches
    // it. Under is never written.
    void SetDefaults(TIniFile under);

    // The value of a decimal integer key, or def when it is missing or not a number.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    // The value of a key (blanks around it dropped, at most 2047 characters), or def.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // All keys of a section with their values, in file order.
    QList<QPair<QString, QString>> ReadSection(const QString& section) const;

    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Writes the file back through a temporary file in its folder, never in
    // place: on failure (a folder that cannot take the temporary file, a full
    // disk) the file stays as it was, and the result's message is the
    // system's reason, for the caller to say with the file's name in the
    // operator's language. A file too large to read is never written: the
    // result fails with no message, TooLarge being the reason.
    TResult UpdateFile() const;

private:
    enum class Encoding { Bytes, Utf8Bom, Utf16Le, Utf16Be };

    // A key's line: its first occurrence in the section.
    struct Key {
        qsizetype begin = -1; // the line's text in content_, without its line end;
        qsizetype end = -1;   // -1 for a key this object added
        QByteArray written;   // the line as WriteString left it
        bool isWritten = false;
    };
    struct Section {
        qsizetype bodyBegin = 0; // its lines in content_, after the header
        qsizetype bodyEnd = 0;
        qsizetype insertAt = -1;        // where new keys go: after its last non-blank line
        QByteArray header;              // for a section this object added: its header line
        std::vector<QString> addedKeys; // case-folded names of added keys, in order
    };
    using KeyId = std::pair<qsizetype, QString>; // section index, case-folded key name

    // Index of the section in sections_, or -1.
    qsizetype findSection(const QString& section) const;
    // The key's line in this file (not under), or null.
    const Key* findKey(const QString& section, const QString& key) const;
    // The key's value here, else under; none when neither has it.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The text of a key's line, as read or as written.
    QByteArrayView lineText(const Key& key) const;

    QString fileName_;
    bool tooLarge_ = false;
    Encoding encoding_ = Encoding::Bytes;
    // The file's text without its byte-order mark; UTF-16 held as UTF-8.
    QByteArray content_;
    QByteArray lineEnd_; // for added lines: CR LF if the file has one, else LF
    // The first section of each name in file order, then the added ones.
    std::vector<Section> sections_;
    QHash<QString, qsizetype> sectionIndex_;   // by case-folded name
    QHash<KeyId, Key> keys_;                   // one index for all sections: a few bytes a key
    std::shared_ptr<const TIniFile> defaults_; // read where this file has no key, never written
};

} // namespace platform
