/*
 * Loads a translation table from a text file named in Language.INI and maps source texts to their
 * translations. initTranslationIn records the INI path and registers the language-change message.
 * SetRecStrFile then writes the file name back, reloads through LoadResStr and broadcasts the
 * change. Everything lives in one static State, filled by loadFile in file order and read by
 * GetResStr through a case-folded index of first occurrences. DataSetLabelWalk lets one walk
 * translate each table's labels once.
 */
#include "common/translation.h"

#include "common/ini_access.h"
#include "common/strings.h"
#include "platform/bus/bus.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/tables/dataset.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <exception>

namespace {

const QLatin1String kSeparator("~|~");
const QLatin1String kSetup("Setup");
const QLatin1String kRecStrFileName("RecStrFileName");

struct State {
    QString languageIniFileName;
    QString resourceStrFileName;
    bool isArabic = false;
    bool padded = false; // the file's name contains "PARTNER"
    quint16 msgChangeLanguage = 0;
    QStringList sResStrList;              // source texts, in file order
    QStringList tResStrList;              // their translations
    QHash<QString, qsizetype> firstIndex; // case-folded source -> first entry
    // While a walk over a window runs (common::DataSetLabelWalk): the datasets whose labels it
    // has translated.
    QSet<const tb::DataSet*>* walkedDataSets = nullptr;
};

State& state()
{
    static State s;
    return s;
}

QString decodeText(const QByteArray& bytes)
{
    // A byte order mark picks UTF-8, UTF-16 little-endian or UTF-16 big-endian, and is dropped
    // before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(bytes.mid(2));
    }
    // No mark: the files were written in the ANSI code page; text that is valid UTF-8 is
    // taken as such.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

// Lines ended by CR LF, LF or CR; a line end at the very end adds no empty line.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // Example: "a\r\nb\n" gives "a" and "b": the CR LF pair counts as one end. An empty line
        // appears only where two line ends follow each other.
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

void loadFile(const QString& fileName)
{
    State& s = state();
    QFile file(paths::resolve(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Translation file %s cannot be read: %s", qUtf8Printable(file.fileName()),
                 qUtf8Printable(file.errorString()));
        return;
    }
    const QStringList lines = splitLines(decodeText(file.readAll()));
    for (const QString& line : lines) {
        const qsizetype first = line.indexOf(kSeparator);
        QString source;
        QString translation;
        // A line without the separator still becomes an entry with an empty translation, so
        // GetResStr gives its source back unchanged.
        if (first < 0) {
            source = ASTrim(line);
        } else {
            source = ASTrim(line.left(first));
            const qsizetype from = first + kSeparator.size();
            const qsizetype second = line.indexOf(kSeparator, from);
            // Only the text between the first and second separator is kept, untrimmed; anything
            // after a second separator is ignored.
            translation = second < 0 ? line.mid(from) : line.mid(from, second - from);
        }
        const QString key = source.toCaseFolded();
        // For a source listed twice, the first entry wins; later ones stay in the lists but are
        // never found.
        if (!s.firstIndex.contains(key))
            s.firstIndex.insert(key, s.sResStrList.size());
        s.sResStrList.append(source);
        s.tResStrList.append(translation);
    }
}

QString fileNameOnly(const QString& path)
{
    const QString unix = paths::fromWindows(path);
    return unix.mid(unix.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool initTranslation(QString* errorMessage)
{
    return initTranslationIn(paths::programDir(), errorMessage);
}

bool initTranslationIn(const QString& folder, QString* errorMessage)
{
    State& s = state();
    s.languageIniFileName = paths::withTrailingSlash(folder) + QStringLiteral("Language.INI");
    s.msgChangeLanguage = bus::registerMessage(QStringLiteral("KAJ International Language Changing"));
    return SetRecStrFile(GetIniStr(s.languageIniFileName, kSetup, kRecStrFileName), errorMessage);
}

QString _zS(const QString& xString)
{
    return GetResStr(xString);
}

QString GetResStr(const QString& SourceStr)
{
    // Blank or control-only texts are never looked up and come back empty, not as themselves.
    if (strings::trimControls(SourceStr).isEmpty())
        return {};
    const State& s = state();
    // The lookup trims only blanks and ignores case, while an unmatched text comes back exactly as
    // the caller gave it. Example: " Save " finds an entry whose source is "save".
    const qsizetype index = s.firstIndex.value(ASTrim(SourceStr).toCaseFolded(), -1);
    if (index < 0 || s.tResStrList.at(index).isEmpty())
        return SourceStr;
    QString result = s.tResStrList.at(index);
    // Example: a 10-character translation gains 2 blanks (10 / 4, rounded down) when the file's
    // name contains PARTNER.
    if (s.padded)
        result += Spaces(qint32(result.size() / 4));
    return result;
}

bool SetRecStrFile(const QString& RecStrFileName, QString* errorMessage)
{
    State& s = state();
    bool written = true;
    try {
        SetIniStr(s.languageIniFileName, kSetup, kRecStrFileName, RecStrFileName);
    } catch (const ini::Error& error) {
        // Every start writes the key back; an installation folder that is read-only must not
        // keep the programs from starting, so the failure is reported and the rest goes on.
        written = false;
        const QString message =
            QStringLiteral("Language settings %1 cannot be written: %2").arg(s.languageIniFileName, error.message());
        qWarning("%s", qUtf8Printable(message));
        if (errorMessage)
            *errorMessage = message;
    }
    // Reloading happens even when the write failed, and it takes the file name from the INI rather
    // than from RecStrFileName.
    LoadResStr();
    if (s.msgChangeLanguage)
        bus::broadcast(s.msgChangeLanguage, 0, 0);
    return written;
}

void LoadResStr()
{
    State& s = state();
    s.sResStrList.clear();
    s.tResStrList.clear();
    s.firstIndex.clear();
    s.isArabic = false;
    s.resourceStrFileName =
        s.languageIniFileName.isEmpty() ? QString() : GetIniStr(s.languageIniFileName, kSetup, kRecStrFileName);
    // Only the file name counts for IsArabic, not the folders; padded looks at the whole path.
    s.isArabic = strings::upperAscii(fileNameOnly(s.resourceStrFileName)).startsWith(QLatin1String("ARAB"));
    s.padded = strings::upperAscii(s.resourceStrFileName).contains(QLatin1String("PARTNER"));
    if (paths::fileExists(s.resourceStrFileName))
        loadFile(s.resourceStrFileName);
}

QString LanguageIniFileName()
{
    return state().languageIniFileName;
}

QString ResourceStrFileName()
{
    return state().resourceStrFileName;
}

bool IsArabic()
{
    return state().isArabic;
}

quint16 msgChangeLanguage()
{
    return state().msgChangeLanguage;
}

namespace common {

DataSetLabelWalk::DataSetLabelWalk()
{
    State& s = state();
    // Only the outermost walk creates and owns the set. A walk started inside another creates
    // nothing and shares the outer set, so tables handled by either are not repeated.
    if (!s.walkedDataSets) {
        m_walked = new QSet<const tb::DataSet*>;
        s.walkedDataSets = m_walked;
    }
}

DataSetLabelWalk::~DataSetLabelWalk()
{
    if (m_walked) {
        state().walkedDataSets = nullptr;
        delete m_walked;
    }
}

} // namespace common

void GetDataSetStrs(tb::DataSet* dataSet)
{
    auto* table = qobject_cast<tb::Table*>(dataSet);
    if (!table)
        return; // only tables have fields
    // Outside a walk there is no set, and the same table is translated each time it is reached.
    if (QSet<const tb::DataSet*>* walked = state().walkedDataSets) {
        if (walked->contains(table))
            return;
        walked->insert(table);
    }
    if (!table->active()) {
        // A closed table that names its database is opened to reach its fields, and stays
        // open; one that cannot be opened keeps its labels.
        if (table->databaseName().isEmpty())
            return;
        try {
            table->open();
        } catch (const std::exception& error) {
            qWarning("Table %s not opened for translation: %s", qUtf8Printable(table->tableName()), error.what());
            return;
        } catch (...) {
            qWarning("Table %s not opened for translation", qUtf8Printable(table->tableName()));
            return;
        }
        // open() may return without raising and still leave the table closed; its labels are then
        // left as they are.
        if (!table->active())
            return;
    }
    for (tb::Field* field : table->fields())
        GetFieldStrs(field);
}

void GetFieldStrs(tb::Field* field)
{
    // A null field is skipped. Otherwise a getter and a setter of the display label are passed to
    // common::translateText.
    if (field)
        common::translateText([&] { return field->displayLabel(); },
                              [&](const QString& t) { field->setDisplayLabel(t); });
}
