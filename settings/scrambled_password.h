#pragma once

#include <QString>

// The stored form of the ULEX password in MAVO.INI [User] pwd. It is a scramble, not a
// protection: MAVO.INI is kept readable by its owner only, and the password is never logged or
// shown.

// Each character's code +1 at odd positions and -1 at even ones, in decimal, each followed by
// '.' ("abc" gives "98.97.100."); an empty password gives the empty text.
QString Encrypt(const QString& AString);

// The reverse: each number before a '.' gives one character; the text after the last '.' is
// ignored ("98.97.100." gives "abc", "98.97.100" gives "ab"), and so is a token that is no
// number.
QString Decrypt(const QString& AString);
