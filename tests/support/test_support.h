#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <iosfwd>

// Readable GoogleTest output for Qt values.
void PrintTo(const QString& value, std::ostream* os);
void PrintTo(const QByteArray& value, std::ostream* os);
void PrintTo(const QStringList& value, std::ostream* os);

namespace testing_support {

// A fresh folder for the running test, removed when the test process ends.
// Each call gives a new, empty folder (no trailing slash).
QString makeTempDir();

// Absolute path of a built helper program from the build tree (tests/... targets), by name.
QString helperProgram(const QString& name);

// Writes bytes to a file, creating its folder; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace testing_support
