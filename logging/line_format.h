#pragma once

#include <QString>

#include <functional>

// Width of one indent level: 2, 4, 8 or 16 blanks (2 to the power value + 1).
enum TLineIndent : quint8 { liTwo = 0, liFour = 1, liEight = 2, liSixteen = 3 };
// Number of indent levels in front of an entry.
enum TLineIndentLevel : quint8 { ilRoot = 0, ilOne = 1, ilTwo = 2, ilThree = 3, ilFour = 4, liFive = 5 };

// How a logged text becomes an entry of a log file: stamp, wrapping and indentation, and the
// title block that opens a file. Shared by both loggers.
namespace logging {

inline constexpr int WrapColumns = 150;
inline constexpr int ContinuationIndent = 27;

int GetLineIndentSpaces(TLineIndent indent);
QString GetLevelSpaces(TLineIndent indent, TLineIndentLevel level);

// Breaks lines longer than `maxCol` with CR LF after the last break character (tab, blank,
// comma, hyphen, full stop, colon) within the first `maxCol` characters, or after the first
// one beyond them when there is none within. Quoted runs ('...' or "...") are never broken;
// a quotation mark that is not closed keeps the rest of its line whole. Line breaks already
// in the text (CR LF) stay and start a new line.
QString wrapText(const QString& text, int maxCol = WrapColumns);

// Wraps at 150 columns, drops one of each pair of consecutive line breaks (one pass from the
// left), puts 27 blanks after every line break and the level's indent in front.
QString LineIndentedMsg(const QString& msg, TLineIndent indent, TLineIndentLevel level);

// "[ddd ddmmmyyyy hh:nn:ss] <msg>", "[hh:nn:ss] <msg>" or the text unchanged.
QString StampLinesWithDataAndTimeMsg(const QString& msg, bool dateAndTime, bool timeOnly);

// "Log Session Start Information:" and the five value lines, without any frame.
QString titleBody(const QString& userName, const QString& programName, const QString& programVersion);

// The name the machine reports, whole; "Unknown" when it reports none.
QString GetPCName();
// Test seam: replaces where the machine name comes from (an empty function restores it).
void setMachineNameSource(std::function<QString()> source);

// A run of 43 underscores, the frame of title and count blocks.
QString underscoreRule();

} // namespace logging
