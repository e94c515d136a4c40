#pragma once

#include <QSet>
#include <QString>

namespace tb {
class DataSet;
class Field;
} // namespace tb

// Translation of the texts the programs show. Language.INI beside the program names, in
// [Setup] RecStrFileName, a text file of lines "source~|~translation"; `_zS` returns the
// translation of any text passed through it and GetCompRecStrs (common/translation_ui.h,
// widget code) translates a window's captions.
//
// The resource-string file: line ends CR LF, LF or CR; UTF-8 or UTF-16 by its byte-order mark,
// else UTF-8 when the bytes are valid UTF-8, else Latin-1. The source text runs up to the first
// "~|~" (blanks around it dropped), the translation up to a possible second "~|~". A file that
// is missing or cannot be read gives no translation.

// Start-up of every program, before its first window: Language.INI is the program folder's,
// the language-change message is registered, and the file Language.INI names is written back
// (creating Language.INI when missing), loaded and announced. A Language.INI that cannot be
// written does not stop the program: the translation is loaded all the same, the failure is
// logged as a warning, and the result is false with the reason in `errorMessage`.
bool initTranslation(QString* errorMessage = nullptr);
// The same with Language.INI in `folder` instead of the program folder.
bool initTranslationIn(const QString& folder, QString* errorMessage = nullptr);

// The translation of `xString` (same as GetResStr).
QString _zS(const QString& xString);
// Texts of only characters of code 32 or less give the empty text. Otherwise the text with
// its blanks trimmed is looked up ignoring letter case (the first equal source wins); a found,
// non-empty translation is the result, padded with length/4 blanks when the file's name
// contains "PARTNER"; else the text comes back unchanged.
QString GetResStr(const QString& SourceStr);

// Writes `RecStrFileName` into Language.INI, reloads and broadcasts the language-change
// message. When Language.INI cannot be written the rest still happens, the failure is logged
// and the result is false (reason in `errorMessage`).
bool SetRecStrFile(const QString& RecStrFileName, QString* errorMessage = nullptr);
// Reloads the file Language.INI names.
void LoadResStr();

QString LanguageIniFileName();
QString ResourceStrFileName();
bool IsArabic();             // the file's name (without folder) begins with "ARAB"
quint16 msgChangeLanguage(); // "KAJ International Language Changing"

// The display labels of a table's fields, which grids show as column titles. A closed table
// that names its database is opened first (and stays open); any other closed dataset, or a
// table that fails to open, is left as it is.
void GetDataSetStrs(tb::DataSet* dataSet);
void GetFieldStrs(tb::Field* field);

namespace common {

// Translates one text property through GetResStr; writes it back only when it changes.
template <typename Get, typename Set> void translateText(Get get, Set set)
{
    const QString before = get();
    const QString after = GetResStr(before);
    if (after != before)
        set(after);
}

// While one lives, GetDataSetStrs translates each table's labels once: a walk over a window
// reaches a table both as an object of the window and through every grid that shows it.
// A walk inside another joins the outer one.
class DataSetLabelWalk final {
public:
    DataSetLabelWalk();
    ~DataSetLabelWalk();
    DataSetLabelWalk(const DataSetLabelWalk&) = delete;
    DataSetLabelWalk& operator=(const DataSetLabelWalk&) = delete;

private:
    QSet<const tb::DataSet*>* m_walked = nullptr; // owned by the outermost walk
};

} // namespace common
