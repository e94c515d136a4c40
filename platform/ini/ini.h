#pragma once

#include "platform/error/error.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

// INI files with the private-profile semantics the suite's files were written with.
// Section and key names match case-insensitively and are trimmed; values are trimmed and lose
// one pair of surrounding quotes. A write edits the one line in place and keeps every other
// byte (comments, order, line ends, unknown sections); a missing file or section is created.
// Writes go through a temporary file and an atomic rename, under an flock on a lock file beside
// the file written (the target of a symbolic link), so several programs can write one file at
// once; a writer waits for the lock at most ten seconds and then fails; a rewritten file keeps
// its permission bits. A file keeps its encoding and line ends when written, and never gains a
// second encoding. A file beginning with a UTF-16 byte-order mark (little or big endian) is
// UTF-16 text, and so is one without the mark whose NUL bytes show it (the call-in import's
// rule, unmarked::kindOf: written back without a mark); other text is read as UTF-8, or, in a
// file that is not valid UTF-8 as a whole (Latin-1, the 8-bit code page other programs read it
// in), line by line as UTF-8 where a line is valid UTF-8 and as Latin-1 elsewhere. A changed or
// new line of such a file is written in Latin-1, and no other line is re-encoded; a text that
// Latin-1 cannot hold (or that would read back as other text) is refused with ini::Error
// naming the file, the key and the characters, and nothing is written. Lines end in CR LF, LF
// or CR alone; a new line ends as the file's first line does (CR LF in a new file). A damaged
// UTF-16 file (an odd number of bytes, a broken surrogate pair), or one with NUL bytes that
// do not make UTF-16, is read as far as it goes and never written (ini::Error). Every access
// opens and reads the file again, so other programs' writes are seen at once; unchanged bytes
// are not parsed twice. Files larger than 4 MB are not read (a warning names them) and not
// written (ini::Error). Reads never throw.
namespace ini {

class Error : public errors::Error {
public:
    using errors::Error::Error;
};

class IniFile {
public:
    enum class Access {
        Shared,    // a new file gets the usual permissions; an existing file keeps its own
        OwnerOnly, // a new file is made 0600; every write drops an existing file's group/other bits
    };

    explicit IniFile(const QString& fileName, Access access = Access::Shared); // resolved through paths::resolve
    QString fileName() const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Whole number (optionally signed, decimal or 0x hex); the default when missing or not a number.
    int readInteger(const QString& section, const QString& key, int defaultValue = 0) const;
    // Stored as the integer 1 or 0; reads true only for 1, the default when missing.
    bool readBool(const QString& section, const QString& key, bool defaultValue = false) const;

    // Throw ini::Error when the file cannot be written, or when a name is empty or a name or
    // value holds a line break (or a key name an '=' or a leading '[', ';' or '#'), which
    // would change other entries. Values are written as given (not trimmed).
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value); // 1 or 0
    // Throws the ini::Error writeString(section, key, value) would throw into the file as it is
    // now (a name or value it refuses, a text the file's encoding cannot hold, a damaged file),
    // and writes nothing: a caller that writes several keys checks them all first, so that a
    // refused one leaves the file as it was.
    void checkWritable(const QString& section, const QString& key, const QString& value) const;

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList readSections() const;
    QStringList readSection(const QString& section) const;       // key names, file order
    QStringList readSectionValues(const QString& section) const; // "key=value" lines
    // Remove every block of the section / every occurrence of the key. A missing file, section
    // or key is left alone (nothing is created).
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

private:
    QString m_fileName;
    Access m_access;
};

// Why a file that is there cannot be read, as a sentence for the user ("The file is larger than
// 4 MB and is not read."); empty when it can be read, or when there is no file by that name
// (callers that need one say so themselves). Resolved as IniFile resolves it.
QString readProblem(const QString& fileName);

} // namespace ini
