#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The parsed form of one INI file: its lines, kept byte for byte, with what each line means.
// Edits touch only the lines they must, so serialize() returns every other byte unchanged.
// Names handed in are already trimmed; they match case-insensitively.
//
// The file's encoding is settled once, when it is parsed: UTF-16 (little or big endian) when it
// begins with that byte-order mark, or without a mark when its NUL bytes show it is UTF-16
// (unmarked::kindOf, the call-in import's rule); else UTF-8 (with or without its mark) when the
// whole file is valid UTF-8, else Latin-1 (lines of UTF-8 that other programs wrote among them
// are read as UTF-8). A file with NUL bytes that do not make UTF-16 is read as 8-bit text but is
// damaged (never written). Lines end in CR LF, LF or CR alone, mixed as they come. New and
// changed lines are written in the file's encoding, a file without a mark is written without
// one, and new lines end as the file's first line does (CR LF in a file without any). A text the
// encoding cannot hold is never written (refusal()), so a file never gains a second encoding.
namespace ini::detail {

// Strips every leading and trailing character with a code of 32 or less.
QStringView trimBlanks(QStringView text);

// How many times this process has parsed a file so far (tests and benches look at it).
quint64 parseCount();

class Document {
public:
    static Document parse(const QByteArray& bytes);
    QByteArray serialize() const;

    // Empty when the file can be written back; else why not, as the end of a sentence ("it is
    // ..."). A UTF-16 file with an odd number of bytes or a broken surrogate pair is read as
    // far as it goes, but an edit would have to guess how to encode around the damage.
    QString damage() const;
    // Empty when setValue(section, key, value) writes only text the file's encoding holds (and
    // reads back as written); else why not, naming the key and its section ("the value of ...
    // holds ..."). setValue must not be called then.
    QString refusal(const QString& section, const QString& key, const QString& value) const;

    std::optional<QString> value(const QString& section, const QString& key) const;
    bool hasSection(const QString& section) const;
    QStringList sections() const;                                             // first spelling, file order
    QList<std::pair<QString, QString>> entries(const QString& section) const; // first of each key wins

    void setValue(const QString& section, const QString& key, const QString& value);
    bool removeKey(const QString& section, const QString& key); // every occurrence
    bool removeSection(const QString& section);                 // every block of that name

private:
    enum class Kind { Blank, Comment, Section, Key, Other };
    struct Line {
        QByteArray bytes; // without the line end
        QByteArray eol;   // CR LF, LF or CR in the file's encoding; empty for a last line without one
        QString text;     // bytes decoded in the file's encoding
        Kind kind = Kind::Other;
        QString name;    // section or key name, trimmed
        QString value;   // key value, trimmed and unquoted
        int header = -1; // index of the section header the line falls under
    };

    enum class Encoding { Utf8, Latin1, Utf16Le, Utf16Be };

    void parse8Bit(const QByteArray& bytes);
    void parseUtf16(const QByteArray& bytes, bool bigEndian, qsizetype markLength);
    QByteArray firstEol() const;
    static Line makeLine(const QString& text, const QByteArray& bytes, const QByteArray& eol);
    static QString lookupKey(const QString& section, const QString& key);
    void reindex(); // after every change of m_lines
    static QString decodeLine(const QByteArray& bytes, bool fileIsUtf8);
    static QByteArray encodeUtf16(const QString& text, bool bigEndian);
    QByteArray encode(const QString& text) const;
    // Why the encoding cannot take `text` (as the end of a sentence), or empty.
    QString unwritable(const QString& text) const;
    // The text of key line `existing` with `value` in place of its value.
    QString changedLine(int existing, const QString& value) const;
    int findKey(const QString& section, const QString& key) const;
    int findSection(const QString& section) const;
    int blockEnd(int header) const;
    void ensureLineEnd(int index);
    void insertLine(int index, const QString& text);

    QList<Line> m_lines;
    QHash<QString, int> m_keys;     // folded "section\nkey" -> first key line
    QHash<QString, int> m_sections; // folded section name -> first header line
    QByteArray m_bom;
    QByteArray m_eol = "\r\n";            // in the file's encoding
    Encoding m_encoding = Encoding::Utf8; // Latin-1: not UTF-8 as a whole, decoded line by line
    QByteArray m_tail;                    // a last odd byte of a UTF-16 file
    QString m_damage;
};

} // namespace ini::detail
