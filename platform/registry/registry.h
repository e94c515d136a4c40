#pragma once

#include "platform/error/error.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The machine-wide settings store the suite's programs know as HKEY_LOCAL_MACHINE.
//
// Keys live in one INI file of ours, <XDG config>/KAJ/registry.ini, one section per key path
// ("Software\KAJ\MAVO\..."), read and written through the INI engine. Key paths are separated
// by '\', matched without regard to case, and always taken from the root. A key exists while it
// has a value or a sub-key; deleting a key removes its section and all its sub-keys' sections.
//
// Values are 32-bit integers or texts. Integers are stored in decimal; texts as "sz:" plus the
// text (with '%' and control characters escaped), so the text "0" never reads as an integer.
// A value written by hand as a plain decimal number counts as an integer, anything else as text.
//
// The start-up key "Software\Microsoft\Windows\Currentversion\Run" (any case) is the desktop's
// autostart list instead: its text value <name> is <XDG config>/autostart/<name>.desktop, whose
// Exec line holds the quoted program path; deleting the value deletes the file.
namespace registry {

class Error : public errors::Error {
public:
    using errors::Error::Error;
};

enum class DataType { None, Integer, String };

// $XDG_CONFIG_HOME when set to an absolute path, else ~/.config (no trailing '/').
QString configFolder();
QString storeFileName();   // <config>/KAJ/registry.ini
QString autostartFolder(); // <config>/autostart

// "Software\Microsoft\Windows\Currentversion\Run"
QString startupKey();
bool isStartupKey(const QString& keyPath);

// The path with '\' separators, without empty parts or a leading or trailing '\'.
QString normalizedKey(const QString& keyPath);

class Registry {
public:
    Registry() = default;

    bool keyExists(const QString& keyPath) const;

    // Makes `keyPath` the current key. Without `canCreate` the key must exist; with it, false
    // means the store cannot be written (the folder cannot be made, the file is read-only).
    bool openKey(const QString& keyPath, bool canCreate);
    void closeKey();
    bool hasCurrentKey() const { return m_open; }
    QString currentPath() const { return m_path; }

    // Values of the current key; with no key open these find nothing and writes throw.
    bool valueExists(const QString& name) const;
    DataType dataType(const QString& name) const;
    std::optional<qint32> readInteger(const QString& name) const; // none: missing or not an integer
    QString readString(const QString& name) const;                // empty: missing or not a text
    QStringList valueNames() const;

    // Throw Error when the value cannot be stored.
    void writeInteger(const QString& name, qint32 value);
    void writeString(const QString& name, const QString& value);
    bool deleteValue(const QString& name); // false when there was none or it could not be removed

    // Deletes the key with all its sub-keys; false when it did not exist or could not be removed.
    bool deleteKey(const QString& keyPath);

private:
    bool m_open = false;
    bool m_startup = false;
    QString m_path;
};

} // namespace registry
