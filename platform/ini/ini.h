#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// INI files with the private-profile semantics the suite's files were written with.
// Section and key names match case-insensitively and are trimmed; values are trimmed and lose
// one pair of surrounding quotes. A write edits the one line in place and keeps every other
// byte (comments, order, CR LF, unknown sections); a missing file or section is created.
// Writes go through a temporary file and an atomic rename under an flock on the file.
// The file is opened for each access; nothing is cached.
namespace ini {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const;
};

class IniFile {
public:
    explicit IniFile(const QString& fileName);  // resolved through paths::resolve
    QString fileName() const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Whole number (optionally signed, decimal or 0x hex); the default when missing or not a number.
    int readInteger(const QString& section, const QString& key, int defaultValue = 0) const;
    // Stored as the integer 1 or 0; reads true only for 1, the default when missing.
    bool readBool(const QString& section, const QString& key, bool defaultValue = false) const;

    // Throw ini::Error when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);  // 1 or 0

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList readSections() const;
    QStringList readSection(const QString& section) const;        // key names, file order
    QStringList readSectionValues(const QString& section) const;  // "key=value" lines
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

private:
    QString m_fileName;
};

} // namespace ini
