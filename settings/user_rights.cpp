/*
 * Loads the user-rights catalogue from a text file of keyword lines into a list of name and
 * position entries. The list is then sorted by name, ignoring case, so lookups can use a binary
 * search. LoadFromFile decodes the bytes, splits them into lines and walks them in order: each
 * RghtApos line sets the current position after checking it, and each RghtCnst line appends a name
 * at that position. m_sorted is false for the whole load and is set only after the sort, so a load
 * that throws leaves IndexByAuConstName scanning the partial list linearly.
 */
#include "settings/user_rights.h"

#include "common/files.h"
#include "common/strings.h"
#include "platform/paths/paths.h"
#include "platform/text/ascii.h"

#include <QStringDecoder>

// The prefix is added here, so the message of every error of this class starts with it, whatever
// text the caller passes.
TzUsrAthConstError::TzUsrAthConstError(const QString& message) : errors::Error(QStringLiteral(" Error:\r") + message)
{
}

namespace {

// The upper bound for a RghtApos position; positionOf caps its result at one above it, so the
// range check in LoadFromFile rejects a long number instead of seeing a wrapped value.
constexpr qint32 kMaxPosition = 250;

bool lessNoCase(const QString& a, const QString& b)
{
    // The same ordering serves both the sort and the binary search; if they differed, lower_bound
    // could miss names that are present.
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// The value's digits as a number, held at kMaxPosition + 1 once it goes beyond the range, so that
// a long digit string cannot wrap round into a valid position.
qint32 positionOf(const QString& digits)
{
    qint32 value = 0;
    for (const QChar c : digits) {
        // Assumes every character is a digit, which LoadFromFile checks first. For example, "0300"
        // gives 0, 3, 30 and then 300, which is over 250, so the result is 251. An empty string
        // gives 0.
        value = value * 10 + (c.unicode() - u'0');
        if (value > kMaxPosition)
            return kMaxPosition + 1;
    }
    return value;
}

QString decodeText(const QByteArray& bytes)
{
    // Decodes the whole buffer in one go. After any invalid sequence, the entire text is read
    // again as Latin-1, which maps every byte, so decoding itself never fails.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

TzUsrAthConst::~TzUsrAthConst()
{
    ClearList();
}

void TzUsrAthConst::LoadFromFile(const QString& AFileName)
{
    // Checked before anything is cleared, so a missing file leaves the previous contents and sort
    // state untouched.
    if (!paths::fileExists(AFileName))
        throw TzUsrAthConstError(QStringLiteral("Password Authorization Constants File does not exists, File name : ")
                                 + AFileName);
    // Cleared first, so if anything below throws, lookups fall back to the linear scan of the
    // unsorted partial list.
    m_sorted = false;
    ClearList();
    FLastAuthPos = 0;
    // Names that come before any RghtApos line get position 0.
    qint32 position = 0;

    // A file that cannot be read is not a rights error: its input/output error passes on.
    const QString text = decodeText(files::readFileContent(AFileName));

    QString content = text;
    // CRLF is replaced before lone CR; in the other order, each "\r\n" would become two line ends
    // and give an extra empty line.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = content.split(QLatin1Char('\n'));
    // Drops the empty piece that a final line end leaves after the split.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    for (const QString& raw : lines) {
        const QString line = strings::trimControls(raw);
        // Only the first '=' splits the line, so a value may itself contain '='. A line without
        // '=' becomes a keyword with an empty value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString keyword = strings::trimControls(eq < 0 ? line : line.left(eq));
        const QString value = eq < 0 ? QString() : strings::trimControls(line.mid(eq + 1));

        if (UTrimEq(keyword, QStringLiteral("RghtApos"))) {
            // The checks run in this order (digits, then below 1, then above 250), so each bad
            // entry gets the specific message.
            if (!ascii::allDigits(value))
                throw TzUsrAthConstError(
                    QStringLiteral("Password Authorization Constants File; Position part is not an integer, entry: ")
                    + line);
            const qint32 n = positionOf(value);
            if (n < 1)
                throw TzUsrAthConstError(
                    QStringLiteral("Password Authorization Constants File; Position part less than 1, entry: ") + line);
            if (n > kMaxPosition)
                throw TzUsrAthConstError(
                    QStringLiteral("Password Authorization Constants File; Position part greater than 250, entry: ")
                    + line);
            position = n;
            // Tracks the highest position seen, not the last one: positions 5 then 3 leave
            // FLastAuthPos at 5.
            FLastAuthPos = qMax(FLastAuthPos, n);
        } else if (UTrimEq(keyword, QStringLiteral("RghtCnst"))) {
            // A name listed twice is appended twice; nothing removes duplicates.
            FUsrAthConstList.append({value, position});
        }
    }

    // A stable sort keeps equal names in file order, so the lookup returns the first one listed.
    std::stable_sort(FUsrAthConstList.begin(), FUsrAthConstList.end(),
                     [](const Entry& a, const Entry& b) { return lessNoCase(a.name, b.name); });
    m_sorted = true;
}

void TzUsrAthConst::checkIndex(qint32 i) const
{
    // Valid indices run from 0 to GetCount() - 1; an empty list rejects every index.
    if (i < 0 || i >= GetCount())
        throw TzUsrAthConstError(QStringLiteral("List index out of bounds (%1)").arg(i));
}

QString TzUsrAthConst::Names(qint32 i) const
{
    checkIndex(i);
    return FUsrAthConstList.at(i).name;
}

qint32 TzUsrAthConst::Positions(qint32 i) const
{
    checkIndex(i);
    return FUsrAthConstList.at(i).position;
}

qint32 TzUsrAthConst::IndexByAuConstName(const QString& AAuConstName) const
{
    // The wanted name is trimmed the same way the stored names were when they were read.
    const QString name = strings::trimControls(AAuConstName);
    if (!m_sorted) {
        for (qint32 i = 0; i < GetCount(); ++i) {
            if (FUsrAthConstList.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    // The first of equal names, as the sorted list's own search finds it.
    const auto it =
        std::lower_bound(FUsrAthConstList.begin(), FUsrAthConstList.end(), name,
                         [](const Entry& entry, const QString& wanted) { return lessNoCase(entry.name, wanted); });
    // lower_bound gives the first entry not less than the name. For example, with "Admin" and
    // "Edit" stored, "Copy" lands on "Edit", which does not match, so the result is -1.
    if (it == FUsrAthConstList.end() || it->name.compare(name, Qt::CaseInsensitive) != 0)
        return -1;
    return qint32(it - FUsrAthConstList.begin());
}

void TzUsrAthConst::ClearList()
{
    // Clears only the entries; FLastAuthPos and m_sorted keep their values.
    FUsrAthConstList.clear();
}
