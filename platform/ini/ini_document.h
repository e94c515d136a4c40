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
namespace ini::detail {

// Strips every leading and trailing character with a code of 32 or less.
QStringView trimBlanks(QStringView text);

// How many times this process has parsed a file so far (tests and benches look at it).
quint64 parseCount();

class Document {
public:
    static Document parse(const QByteArray& bytes);
    QByteArray serialize() const;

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
        QByteArray eol;   // "\r\n", "\n", or empty for a last line without one
        QString text;     // bytes decoded in the file's encoding
        Kind kind = Kind::Other;
        QString name;    // section or key name, trimmed
        QString value;   // key value, trimmed and unquoted
        int header = -1; // index of the section header the line falls under
    };

    static Line makeLine(const QString& text, const QByteArray& bytes, const QByteArray& eol);
    static QString lookupKey(const QString& section, const QString& key);
    void reindex(); // after every change of m_lines
    static QString decodeLine(const QByteArray& bytes, bool fileIsUtf8);
    QByteArray encode(const QString& text) const;
    int findKey(const QString& section, const QString& key) const;
    int findSection(const QString& section) const;
    int blockEnd(int header) const;
    void ensureLineEnd(int index);
    void insertLine(int index, const QString& text);

    QList<Line> m_lines;
    QHash<QString, int> m_keys;     // folded "section\nkey" -> first key line
    QHash<QString, int> m_sections; // folded section name -> first header line
    QByteArray m_bom;
    QByteArray m_eol = "\r\n";
    bool m_utf8 = true; // the whole file is valid UTF-8 (else Latin-1, line by line)
};

} // namespace ini::detail
