#pragma once

#include "platform/error/error.h"
#include "platform/text/ascii.h"

#include <QString>

#include <stdexcept>

// The conversion error of the suite's text, number and date conversions (a text that is not a
// valid date, an out-of-range day number, ...). what() gives the UTF-8 of message().
class EConvertError : public errors::Error {
public:
    using errors::Error::Error;
};

// Text routines every program of the suite uses. They keep no state and raise nothing.
//
// "Trimmed" here means: every leading and trailing character with a code of 32 or less (the
// blank and all control characters) removed. "Upper-cased" means: only a..z become A..Z; no
// locale rules, so accented letters stay as they are. Counts given as quint16 are meant for
// short texts (below 65,536 characters).

QString LeftStr(const QString& s, quint16 n);

// Fields of `s` separated by the whole text `delimiters` ("~|~", "\"): 1 + the number of
// non-overlapping occurrences. An empty text or an empty separator gives 1.
quint16 ParseCount(const QString& s, const QString& delimiters);
// Field `num`, counted from 1 (0 reads as 1); empty beyond the last field. Not trimmed.
QString ParseString(const QString& s, const QString& delimiters, quint16 num);

QString Spaces(qint32 n);          // n blanks; empty for n <= 0
QString GenStr(qint32 n, QChar C); // n copies of C; empty for n <= 0

QString UTrim(const QString& S); // trimmed, then upper-cased
// The suite's standard comparison of names, codes and settings: UTrim(S1) == UTrim(S2).
bool UTrimEq(const QString& S1, const QString& S2);

// Same length; every character other than 0..9 becomes '1'.
QString ForceToNumStr(const QString& xStr);

// `s` padded with blanks on the right to `Len`, or its first `Len` characters.
QString LeftFit(const QString& s, quint16 Len);
// `s` padded with blanks on the LEFT to `Len`; a longer `s` is cut to its FIRST `Len`
// characters, exactly as LeftFit cuts.
QString RightFit(const QString& s, quint16 Len);

// The identifier of the named message on the message bus; the same name (any case) gives the
// same identifier. 0 only when the name cannot be registered.
quint16 RegStr(const QString& Regist_tStr);

// The start of `xSource` equals `xBeginStr` exactly (case counts, nothing trimmed).
bool StrBeginBy(const QString& xSource, const QString& xBeginStr);

// Trimmed `xStr` is all digits 0..9 (an empty or all-blank text counts); no range check.
bool IsUnSignedLongInt(const QString& xStr);
// The leading digits of trimmed `xStr` as a number; 0 when it does not start with a digit or
// the number does not fit a signed 32-bit value.
qint32 ExtractLeadingUnSignedLongInt(const QString& xStr);

// Leading and trailing blanks (character 32 only) removed; tabs and the like stay.
QString ASTrim(const QString& S);

namespace strings {

// Leading and trailing characters with codes up to 32 removed (unlike QString::trimmed, which
// knows Unicode spaces and leaves other control characters).
QString trimControls(const QString& s);
// a..z to A..Z, nothing else changed.
QString upperAscii(const QString& s);
// '0' to '9' (platform/text/ascii.h).
constexpr bool isAsciiDigit(QChar c)
{
    return ascii::isDigit(c);
}

} // namespace strings
