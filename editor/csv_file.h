#pragma once

#include "platform/error/error.h"
#include "platform/text/unmarked_text.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QIODevice;

// The delimited text file of the call-in editor: a file read one line at a
// time into a list of values, or written one line at a time from such a list.
//
// Reading: a line is split at the input separator (comma by default). A value that begins with
// a double quote runs to the first separator that follows its closing quote (blanks allowed
// between them); quotes are not removed and doubled quotes mean nothing special. Every value is
// trimmed of blanks and control characters; a blank line gives no values.
//
// Text: a file beginning with a UTF-8 byte-order mark is UTF-8; one beginning with a UTF-16
// mark is UTF-16 of that byte order (converted as it is read, a block at a time); otherwise
// each line is read as UTF-8, or as Latin-1 when it is not valid UTF-8 (files saved by older
// Windows tools). A line ends at CR LF, LF or CR. A file whose first block (after a UTF-8 mark)
// holds a NUL byte is not text (UTF-16 without its mark, or binary data): opening it fails, as it
// does for UTF-32 text, with its mark or without. A file whose first block looks like EBCDIC is
// read as 8-bit text all the same (nothing in it then splits at a comma), and says so through
// foreignEncoding(). So
// does opening a file this process holds open already (a table file chosen by mistake): its
// second descriptor, once closed, would release the process's locks on the file.
// Lines may be of any length up to kMaxLineLength characters (UTF-16 code units, as QString
// counts them); a longer one fails the read that reaches it, after at most three times that
// many bytes were held. A reader asked for a number of values (setValuesWanted) splits only
// that many off each line and keeps nothing of the rest.
//
// Writing: values are joined by the output separator and written as one UTF-8 line ending with
// CR LF; nothing is quoted or escaped on the way (callers quote with AddValueQuoted).
//
// Misuse (wrong state, a negative or too large index, a missing input file) raises
// EzCsvFileError, whose text reads "(TzCsvFile) Error  :", a carriage return and the detail.
// Failures of the file system raise EInOutError (common/files.h) naming the file; the state
// stays as it was before the failing step.

class EzCsvFileError : public errors::Error {
public:
    explicit EzCsvFileError(const QString& detail);
};

enum CsvFileStates { fsInActive = 0, fsOpenForInput = 1, fsOpenForOutput = 2 };

class TzCsvFile {
public:
    // Longer lines are refused with EzCsvFileError rather than read into memory whole.
    static constexpr qsizetype kMaxLineLength = 16 * 1024 * 1024;
    // The first block of a file, which must hold no NUL byte.
    static constexpr qsizetype kTextCheckLength = unmarked::checkedBytes;

    TzCsvFile();
    ~TzCsvFile(); // closes an open file (errors of that close are dropped)
    TzCsvFile(const TzCsvFile&) = delete;
    TzCsvFile& operator=(const TzCsvFile&) = delete;

    void OpenForInput(const QString& FullFileName);
    void OpenForOutput(const QString& FullFileName); // creates or empties the file
    // Clears the values and closes the open file (flushing it); nothing when none is open.
    void Close();

    void ClearValues();
    // Clears the values, then reads and splits the next line; at the end of the file, and for
    // a blank line, the values stay empty.
    void ReadValues();
    // True when the input file has no further line.
    bool NoMoreValues();

    QString GetValueAt(int index) const;
    // Appends empty values until the list reaches the index, then sets it.
    void SetValueAt(int index, const QString& value);
    void AddValue(const QString& Item);
    void AddValueQuoted(const QString& Item); // output quote + Item + output quote
    void AddValueInteger(qint64 Item);
    // `Formatstr` is a number picture: '0' a digit always shown, '#' a digit shown when
    // needed, ',' in the whole part groups thousands, '.' the decimal point ("#,##0.00").
    void AddValueDouble(const QString& Formatstr, double Item);

    // The value contains the output separator without both beginning and ending with the
    // output quote.
    bool IsAnInvalidOutputValue(int Index) const;
    bool AnInvalidOutputValueExist() const;
    // The values joined by the output separator.
    QString OutputLine() const;
    // Writes OutputLine as one line; the values stay.
    void WriteValues();

    int ValueCount() const { return int(FValues.size()); }
    CsvFileStates CsvFileState() const { return FCsvFileState; }
    QString FullFileName() const { return FFullFileName; }
    QChar SepChar() const { return FSeperatorChar; }
    void setSepChar(QChar c) { FSeperatorChar = c; }
    QString SeperatorChar() const { return FOutputSeperatorChar; }
    void setSeperatorChar(const QString& s) { FOutputSeperatorChar = s; }
    QString QuoteChar() const { return FOutputQuoteChar; }
    void setQuoteChar(const QString& s) { FOutputQuoteChar = s; }
    const QStringList& Values() const { return FValues; }
    // How many values ReadValues keeps of a line: the first `count` ones (0: all).
    int valuesWanted() const { return m_valuesWanted; }
    void setValuesWanted(int count) { m_valuesWanted = qMax(count, 0); }

    // For progress displays: how far the input file has been read, and its size, in bytes.
    qint64 bytesRead() const;
    qint64 bytesTotal() const;
    // The number of the line last read (from 1), blank lines included.
    qint64 lineNumber() const { return m_lineNumber; }
    // The encoding the input file's first block looks like when it is one this reader does not
    // read although it opens the file ("EBCDIC"); empty otherwise. Set by OpenForInput.
    QString foreignEncoding() const { return m_foreignEncoding; }

    // Splits one line as ReadValues does (blank lines included: they give one empty value),
    // into at most `wanted` values (0: all).
    static QStringList splitLine(const QString& line, QChar separator, QChar quote, int wanted = 0);

private:
    struct Input;
    bool readLine(QString& line);
    QString takeLine(qsizetype length, qsizetype next);
    QString decodeLine(QByteArrayView bytes) const;
    [[noreturn]] void lineTooLong() const;
    void requireInput(const QString& detail) const;

    QStringList FValues;
    CsvFileStates FCsvFileState = fsInActive;
    QString FFullFileName;
    QChar FSeperatorChar = QLatin1Char(',');
    QChar FQuoteChar = QLatin1Char('"');
    QString FOutputSeperatorChar = QStringLiteral(",");
    QString FOutputQuoteChar = QStringLiteral("\"");

    std::unique_ptr<Input> m_input;
    std::unique_ptr<QIODevice> m_output;
    qint64 m_lineNumber = 0;
    int m_valuesWanted = 0;
    QString m_foreignEncoding;
};
