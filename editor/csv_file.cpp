#include "editor/csv_file.h"

#include "common/files.h"
#include "common/strings.h"
#include "platform/paths/paths.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include <sys/stat.h>

namespace {

const QString kErrorHead = QStringLiteral("(TzCsvFile) Error  :\r");
constexpr qint64 kChunk = 64 * 1024;

QString indexError(int index, const QString& routine)
{
    return QStringLiteral("Index out of bounds :") + QString::number(index) + QStringLiteral("\rin rtn: ") + routine;
}

[[noreturn]] void ioFailure(const QIODevice& device, const QString& what, const QString& fileName)
{
    const int code = errno != 0 ? errno : EIO;
    throw EInOutError(code, what + QStringLiteral(" \"") + fileName + QStringLiteral("\". ") + device.errorString());
}

// Where the next separator of the line lies at or after `start` (the rest of the line);
// -1 when the rest is the last value.
qsizetype nextSeparator(const QString& line, qsizetype start, QChar separator, QChar quote)
{
    const qsizetype first = line.indexOf(separator, start);
    if (first < 0 || first == start)
        return first;
    qsizetype lead = start;
    while (lead < line.size() && line.at(lead).unicode() <= 32)
        ++lead;
    if (lead >= line.size() || line.at(lead) != quote)
        return first;

    bool opened = false;
    bool closed = false;
    for (qsizetype i = start; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == quote) {
            if (opened)
                closed = true;
            opened = true;
        } else if (closed) {
            if (c == separator)
                return i;
            if (c != QLatin1Char(' '))
                closed = false;
        }
    }
    return -1;
}

const QString kUtf32Why = QStringLiteral(", an encoding this reader does not read");

// UTF-32 without its mark: of every four bytes (a character), the highest is NUL, and so is the
// next highest but for characters beyond U+FFFF; the lowest is NUL only for U+0000 and the
// few characters whose low byte is zero.
bool looksLikeUtf32(QByteArrayView block, bool littleEndian)
{
    const qsizetype characters = block.size() / 4;
    if (characters == 0)
        return false;
    qsizetype highNul = 0;
    qsizetype nextNul = 0;
    qsizetype lowNul = 0;
    for (qsizetype c = 0; c < characters; ++c) {
        const char* at = block.data() + 4 * c;
        const char high = littleEndian ? at[3] : at[0];
        const char next = littleEndian ? at[2] : at[1];
        const char low = littleEndian ? at[0] : at[3];
        highNul += high == '\0';
        nextNul += next == '\0';
        lowNul += low == '\0';
    }
    return highNul == characters && nextNul * 10 >= characters * 9 && lowNul * 20 <= characters;
}

// Why the first block of a file shows it is not text, or nothing.
QString notTextReason(const QByteArray& block)
{
    if (looksLikeUtf32(block, true) || looksLikeUtf32(block, false))
        return QStringLiteral("it looks like UTF-32 text without a byte-order mark") + kUtf32Why;
    switch (unmarked::kindOf(block)) {
    case unmarked::Kind::Text:
        return {};
    case unmarked::Kind::Utf16Le:
    case unmarked::Kind::Utf16Be:
        return QStringLiteral("it looks like UTF-16 text without a byte-order mark");
    case unmarked::Kind::NotText:
        break;
    }
    return QStringLiteral("it holds NUL bytes");
}

// EBCDIC, the code of IBM mainframes, read as 8-bit text: its digits and letters are bytes above
// 127 (digits 0xF0..0xF9), its blank is 0x40 ('@') and its comma 0x6B ('k'). Text of call-ins
// always holds digits, which in ASCII and every 8-bit code page read here are 0x30..0x39: bytes
// that EBCDIC text never holds.
bool looksLikeEbcdic(QByteArrayView block)
{
    if (block.isEmpty() || block.isValidUtf8())
        return false;
    qsizetype asciiDigits = 0;
    qsizetype ebcdicDigits = 0;
    qsizetype ebcdicLettersAndDigits = 0;
    for (const char c : block) {
        const auto b = uchar(c);
        asciiDigits += b >= 0x30 && b <= 0x39;
        ebcdicDigits += b >= 0xF0 && b <= 0xF9;
        const uchar zone = b & 0xF0;
        const uchar digit = b & 0x0F;
        const bool letter = ((zone == 0x80 || zone == 0x90 || zone == 0xC0 || zone == 0xD0) && digit >= 1 && digit <= 9)
                            || ((zone == 0xA0 || zone == 0xE0) && digit >= 2 && digit <= 9);
        ebcdicLettersAndDigits += letter || (b >= 0xF0 && b <= 0xF9);
    }
    return asciiDigits == 0 && ebcdicDigits > 0 && ebcdicLettersAndDigits * 2 >= block.size();
}

// Whether this process has the file open already (a table file, say). Such a file is never
// opened again here: closing the second descriptor would release every record lock the process
// holds on the file, the table layer's among them.
bool openInThisProcess(const QString& path)
{
    struct stat wanted {};
    if (::stat(QFile::encodeName(path).constData(), &wanted) != 0)
        return false;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        struct stat held {};
        if (ok && ::fstat(fd, &held) == 0 && held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}

// The UTF-16 code units `bytes` make when they are UTF-8 (stray continuation bytes count for
// nothing; a four-byte sequence counts two).
qsizetype utf16Units(const char* bytes, qsizetype size)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = uchar(bytes[i]);
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The whole part of `value` with thousands grouped by ','.
QString grouped(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

} // namespace

EzCsvFileError::EzCsvFileError(const QString& detail) : errors::Error(kErrorHead + detail)
{
}

// The input file, the bytes read ahead (UTF-8 when the file is UTF-16) and the position of the
// next line in them.
struct TzCsvFile::Input {
    QFile file;
    std::optional<QStringDecoder> utf16; // a UTF-16 file's text, turned into UTF-8 block by block
    QByteArray pending;
    qsizetype pos = 0;
    qint64 consumed = 0; // bytes before `pending` (of the UTF-8 text when the file is UTF-16)
    bool utf8Only = false;

    // Reads the next block of the file into `pending`; false at its end.
    bool fill(const QString& fileName)
    {
        if (pos > 0) {
            consumed += pos;
            pending.remove(0, pos);
            pos = 0;
        }
        if (file.atEnd())
            return false;
        const QByteArray more = file.read(kChunk);
        if (more.isEmpty() && !file.atEnd())
            ioFailure(file, QStringLiteral("Cannot read file"), fileName);
        if (more.isEmpty())
            return false;
        if (utf16)
            pending += QString(utf16->decode(more)).toUtf8();
        else
            pending += more;
        return true;
    }

    bool atEnd() const { return pos >= pending.size() && file.atEnd(); }
};

TzCsvFile::TzCsvFile() = default;

TzCsvFile::~TzCsvFile()
{
    try {
        Close();
    } catch (...) {
    }
}

void TzCsvFile::OpenForInput(const QString& FullFileName)
{
    if (FCsvFileState != fsInActive)
        throw EzCsvFileError(QStringLiteral("File : ") + FFullFileName
                             + QStringLiteral(" currently open .. Close before performing this operation"));
    const QString path = paths::resolve(paths::fromWindows(FullFileName));
    if (!paths::fileExists(path))
        throw EzCsvFileError(QStringLiteral("File : ") + FullFileName
                             + QStringLiteral(" does not exists .. Cannot open for input"));

    if (openInThisProcess(path))
        throw EzCsvFileError(QStringLiteral("File : ") + FullFileName
                             + QStringLiteral(" is in use by this program (a table file?) .. Cannot open for input"));

    auto input = std::make_unique<Input>();
    input->file.setFileName(path);
    errno = 0;
    if (!input->file.open(QIODevice::ReadOnly))
        ioFailure(input->file, QStringLiteral("Cannot open file"), FullFileName);

    // The byte-order mark, if any, decides the encoding of the whole file.
    QByteArray head = input->file.peek(kTextCheckLength + 3);
    if (input->file.error() != QFileDevice::NoError)
        ioFailure(input->file, QStringLiteral("Cannot read file"), FullFileName);
    if (head.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) || head.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        throw EzCsvFileError(QStringLiteral("File : ") + FullFileName
                             + QStringLiteral(" is not a text file (it is UTF-32 text") + kUtf32Why
                             + QStringLiteral(") .. Cannot open for input"));
    QString foreign;
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        input->utf16.emplace(head.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        input->file.read(2);
        input->utf8Only = true;
    } else {
        if (head.startsWith("\xEF\xBB\xBF")) {
            input->file.read(3);
            head.remove(0, 3);
            input->consumed = 3;
            input->utf8Only = true;
        }
        if (const QString why = notTextReason(head.left(kTextCheckLength)); !why.isEmpty())
            throw EzCsvFileError(QStringLiteral("File : ") + FullFileName + QStringLiteral(" is not a text file (")
                                 + why + QStringLiteral(") .. Cannot open for input"));
        if (looksLikeEbcdic(QByteArrayView(head).first(qMin(head.size(), kTextCheckLength))))
            foreign = QStringLiteral("EBCDIC");
    }

    FFullFileName = FullFileName;
    FValues.clear();
    m_lineNumber = 0;
    m_foreignEncoding = foreign;
    m_input = std::move(input);
    FCsvFileState = fsOpenForInput;
}

void TzCsvFile::OpenForOutput(const QString& FullFileName)
{
    if (FCsvFileState != fsInActive)
        throw EzCsvFileError(QStringLiteral("File : ") + FFullFileName
                             + QStringLiteral(" currently open .. Close before performing this operation"));
    const QString path = paths::resolve(paths::fromWindows(FullFileName));
    auto file = std::make_unique<QFile>(path);
    errno = 0;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        ioFailure(*file, QStringLiteral("Cannot create file"), FullFileName);

    FFullFileName = FullFileName;
    FValues.clear();
    m_output = std::move(file);
    FCsvFileState = fsOpenForOutput;
}

void TzCsvFile::Close()
{
    if (FCsvFileState == fsInActive)
        return;
    FValues.clear();
    if (m_output) {
        auto* file = static_cast<QFile*>(m_output.get());
        errno = 0;
        if (!file->flush())
            ioFailure(*file, QStringLiteral("Cannot write file"), FFullFileName);
        file->close();
        if (file->error() != QFileDevice::NoError)
            ioFailure(*file, QStringLiteral("Cannot close file"), FFullFileName);
    }
    m_output.reset();
    m_input.reset();
    FCsvFileState = fsInActive;
}

void TzCsvFile::ClearValues()
{
    FValues.clear();
}

void TzCsvFile::requireInput(const QString& detail) const
{
    if (FCsvFileState != fsOpenForInput)
        throw EzCsvFileError(detail);
}

bool TzCsvFile::NoMoreValues()
{
    requireInput(QStringLiteral(" File must be opened for input to perform an EOF operation"));
    Input& in = *m_input;
    if (in.pos < in.pending.size())
        return false;
    // Nothing read ahead: look at the device.
    return !in.fill(FFullFileName) && in.atEnd();
}

QString TzCsvFile::decodeLine(QByteArrayView bytes) const
{
    if (m_input->utf8Only || bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

void TzCsvFile::lineTooLong() const
{
    throw EzCsvFileError(QStringLiteral("Line ") + QString::number(m_lineNumber + 1) + QStringLiteral(" of ")
                         + FFullFileName + QStringLiteral(" is longer than ") + QString::number(kMaxLineLength)
                         + QStringLiteral(" characters"));
}

QString TzCsvFile::takeLine(qsizetype length, qsizetype next)
{
    Input& in = *m_input;
    QString line = decodeLine(QByteArrayView(in.pending.constData() + in.pos, length));
    if (line.size() > kMaxLineLength)
        lineTooLong();
    in.pos = next;
    ++m_lineNumber;
    return line;
}

bool TzCsvFile::readLine(QString& line)
{
    Input& in = *m_input;
    qsizetype offset = 0;  // bytes of the line already looked at
    qsizetype counted = 0; // of them, those whose UTF-16 units are in `units`
    qsizetype units = 0;
    for (;;) {
        const char* data = in.pending.constData();
        const qsizetype size = in.pending.size();
        qsizetype end = -1;
        for (qsizetype i = in.pos + offset; i < size; ++i) {
            if (data[i] == '\r' || data[i] == '\n') {
                end = i;
                break;
            }
        }
        // A carriage return at the end of what was read ahead may be followed by a line feed.
        const bool openCr = end >= 0 && data[end] == '\r' && end + 1 == size && !in.file.atEnd();
        if (end >= 0 && !openCr) {
            const bool crlf = data[end] == '\r' && end + 1 < size && data[end + 1] == '\n';
            line = takeLine(end - in.pos, end + (crlf ? 2 : 1));
            return true;
        }
        offset = (end >= 0 ? end : size) - in.pos;
        // No line of the longest length takes more bytes than characters, nor more than three
        // bytes per character: a longer line is refused before it is held whole.
        if (offset > kMaxLineLength) {
            units += utf16Units(data + in.pos + counted, offset - counted);
            counted = offset;
            if (qMin(units, offset) > kMaxLineLength || offset > 3 * kMaxLineLength)
                lineTooLong();
        }
        if (!in.fill(FFullFileName)) {
            if (in.pos >= in.pending.size())
                return false;
            if (end >= 0)
                continue; // the carriage return is the file's last byte
            // The last line has no line break.
            line = takeLine(in.pending.size() - in.pos, in.pending.size());
            return true;
        }
    }
}

void TzCsvFile::ReadValues()
{
    FValues.clear();
    if (NoMoreValues())
        return;
    QString line;
    if (!readLine(line))
        return;
    if (strings::trimControls(line).isEmpty())
        return;
    QStringList values = splitLine(line, FSeperatorChar, FQuoteChar, m_valuesWanted);
    for (QString& value : values)
        value = strings::trimControls(value);
    FValues = values;
}

QStringList TzCsvFile::splitLine(const QString& line, QChar separator, QChar quote, int wanted)
{
    QStringList values;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = nextSeparator(line, start, separator, quote);
        if (at < 0) {
            values << line.mid(start);
            return values;
        }
        values << line.mid(start, at - start);
        if (wanted > 0 && values.size() >= wanted)
            return values;
        start = at + 1;
    }
}

qint64 TzCsvFile::bytesRead() const
{
    if (!m_input)
        return 0;
    // A UTF-16 file is measured by how much of it was read ahead.
    if (m_input->utf16)
        return m_input->file.pos();
    return m_input->consumed + m_input->pos;
}

qint64 TzCsvFile::bytesTotal() const
{
    return m_input ? m_input->file.size() : 0;
}

QString TzCsvFile::GetValueAt(int index) const
{
    if (index < 0 || index >= FValues.size())
        throw EzCsvFileError(indexError(index, QStringLiteral("Get")));
    return FValues.at(index);
}

void TzCsvFile::SetValueAt(int index, const QString& value)
{
    if (index < 0)
        throw EzCsvFileError(indexError(index, QStringLiteral("Get")));
    while (FValues.size() <= index)
        FValues << QString();
    FValues[index] = value;
}

void TzCsvFile::AddValue(const QString& Item)
{
    FValues << Item;
}

void TzCsvFile::AddValueQuoted(const QString& Item)
{
    FValues << FOutputQuoteChar + Item + FOutputQuoteChar;
}

void TzCsvFile::AddValueInteger(qint64 Item)
{
    FValues << QString::number(Item);
}

void TzCsvFile::AddValueDouble(const QString& Formatstr, double Item)
{
    const qsizetype point = Formatstr.indexOf(QLatin1Char('.'));
    const QString wholePicture = point < 0 ? Formatstr : Formatstr.left(point);
    const QString fractionPicture = point < 0 ? QString() : Formatstr.mid(point + 1);
    const int decimals = int(fractionPicture.count(QLatin1Char('0')) + fractionPicture.count(QLatin1Char('#')));
    const int minimumFraction = int(fractionPicture.count(QLatin1Char('0')));
    const int minimumWhole = int(wholePicture.count(QLatin1Char('0')));
    const bool groups = wholePicture.contains(QLatin1Char(','));

    QString text = QString::number(std::fabs(Item), 'f', decimals);
    QString whole = text;
    QString fraction;
    if (const qsizetype dot = text.indexOf(QLatin1Char('.')); dot >= 0) {
        whole = text.left(dot);
        fraction = text.mid(dot + 1);
    }
    while (fraction.size() > minimumFraction && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole == QLatin1String("0") && minimumWhole == 0)
        whole.clear();
    while (whole.size() < minimumWhole)
        whole.prepend(QLatin1Char('0'));
    if (groups)
        whole = grouped(whole);
    text = whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
    const bool negative = Item < 0 && std::any_of(text.cbegin(), text.cend(), [](QChar c) {
                              return c.unicode() >= u'1' && c.unicode() <= u'9';
                          });
    FValues << (negative ? QLatin1Char('-') + text : text);
}

bool TzCsvFile::IsAnInvalidOutputValue(int Index) const
{
    if (Index < 0 || Index >= FValues.size())
        throw EzCsvFileError(indexError(Index, QStringLiteral("IsAnInvalidOutputValue")));
    const QString& value = FValues.at(Index);
    if (FOutputSeperatorChar.isEmpty() || !value.contains(FOutputSeperatorChar))
        return false;
    const bool quoted = !FOutputQuoteChar.isEmpty() && value.startsWith(FOutputQuoteChar)
                        && value.size() >= 2 * FOutputQuoteChar.size() && value.endsWith(FOutputQuoteChar);
    return !quoted;
}

bool TzCsvFile::AnInvalidOutputValueExist() const
{
    for (int i = 0; i < FValues.size(); ++i) {
        if (IsAnInvalidOutputValue(i))
            return true;
    }
    return false;
}

QString TzCsvFile::OutputLine() const
{
    return FValues.join(FOutputSeperatorChar);
}

void TzCsvFile::WriteValues()
{
    if (FCsvFileState != fsOpenForOutput)
        throw EzCsvFileError(QStringLiteral(" File must be opened for output to perform a write operation"));
    if (FValues.isEmpty())
        throw EzCsvFileError(QStringLiteral("no Values to Write"));
    const QByteArray bytes = (OutputLine() + QStringLiteral("\r\n")).toUtf8();
    errno = 0;
    if (m_output->write(bytes) != bytes.size())
        ioFailure(*m_output, QStringLiteral("Cannot write file"), FFullFileName);
}
