#include "common/translation.h"

#include "common/ini_access.h"
#include "common/strings.h"
#include "platform/bus/bus.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/tables/dataset.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QScopeGuard>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <exception>

namespace {

const QLatin1String kSeparator("~|~");
const QLatin1String kSetup("Setup");
const QLatin1String kRecStrFileName("RecStrFileName");
constexpr int kArabicCharset = 178;
constexpr int kDefaultCharset = 1;

struct State {
    QString languageIniFileName;
    QString resourceStrFileName;
    bool isArabic = false;
    bool padded = false;           // the file's name contains "PARTNER"
    quint16 msgChangeLanguage = 0;
    QStringList sResStrList;       // source texts, in file order
    QStringList tResStrList;       // their translations
    QHash<QString, qsizetype> firstIndex;   // case-folded source -> first entry
    // While GetCompRecStrs walks a tree: the datasets whose labels it has translated. A table
    // is reached both as an object of the window and through every grid that shows it, and
    // its labels must be translated once.
    QSet<const tb::DataSet*>* walkedDataSets = nullptr;
};

State& state()
{
    static State s;
    return s;
}

QString decodeText(const QByteArray& bytes)
{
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
        if (first < 0) {
            source = ASTrim(line);
        } else {
            source = ASTrim(line.left(first));
            const qsizetype from = first + kSeparator.size();
            const qsizetype second = line.indexOf(kSeparator, from);
            translation = second < 0 ? line.mid(from) : line.mid(from, second - from);
        }
        const QString key = source.toCaseFolded();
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

// Translates one text property; writes it back only when it changes.
template <typename Get, typename Set>
void translateText(Get get, Set set)
{
    const QString before = get();
    const QString after = GetResStr(before);
    if (after != before)
        set(after);
}

void setCharset(QWidget* widget)
{
    widget->setProperty("charset", IsArabic() ? kArabicCharset : kDefaultCharset);
}

void translateToolTip(QWidget* widget)
{
    translateText([&] { return widget->toolTip(); }, [&](const QString& t) { widget->setToolTip(t); });
}

void translateAction(QAction* action)
{
    // An action's tool tip defaults to its text; only a tool tip of its own is translated,
    // so that the text is not translated twice over.
    const QString toolTip = action->toolTip();
    translateText([&] { return action->text(); }, [&](const QString& t) { action->setText(t); });
    if (action->toolTip() == toolTip)
        translateText([&] { return toolTip; }, [&](const QString& t) { action->setToolTip(t); });
}

void translateButton(QAbstractButton* button)
{
    translateText([&] { return button->text(); }, [&](const QString& t) { button->setText(t); });
    translateToolTip(button);
}

bool isQtInternal(const QObject* object)
{
    const QString name = object->objectName();
    return name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1String("_q_"));
}

void translateHeaderModel(QAbstractItemModel* model)
{
    if (!model)
        return;
    for (int section = 0; section < model->columnCount(); ++section) {
        const QVariant caption = model->headerData(section, Qt::Horizontal, Qt::DisplayRole);
        // A model without captions of its own answers with section numbers: nothing to translate.
        if (caption.typeId() != QMetaType::QString)
            continue;
        translateText([&] { return caption.toString(); },
                      [&](const QString& t) { model->setHeaderData(section, Qt::Horizontal, t, Qt::DisplayRole); });
    }
}

void translateOne(QObject* object)
{
    if (isQtInternal(object))
        return;

    if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        GetListViewStrs(tree);
        setCharset(tree);
    } else if (auto* table = qobject_cast<QTableWidget*>(object)) {
        GetListViewStrs(table);
        setCharset(table);
    } else if (qobject_cast<QTableView*>(object) || qobject_cast<QTreeView*>(object)) {
        auto* grid = static_cast<QAbstractItemView*>(object);
        GetGridStrs(grid);
        setCharset(grid);
    } else if (auto* pageControl = qobject_cast<QTabWidget*>(object)) {
        GetPageControlStrs(pageControl);
        setCharset(pageControl);
    } else if (auto* dataSet = qobject_cast<tb::DataSet*>(object)) {
        GetDataSetStrs(dataSet);
    } else if (auto* tabSet = qobject_cast<QTabBar*>(object)) {
        auto* owner = qobject_cast<QTabWidget*>(tabSet->parent());
        if (owner && owner->tabBar() == tabSet)
            return;   // the tab widget's own bar shows the page titles translated above
        GetTabSetStrs(tabSet);
        setCharset(tabSet);
    } else if (auto* notebook = qobject_cast<QToolBox*>(object)) {
        GetTOvcNotebookStrs(notebook);
        setCharset(notebook);
    } else if (qobject_cast<QMenu*>(object)) {
        return;
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        translateAction(action);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        if (widget->isWindow()) {
            translateText([&] { return widget->windowTitle(); }, [&](const QString& t) { widget->setWindowTitle(t); });
            translateToolTip(widget);
            setCharset(widget);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            translateText([&] { return label->text(); }, [&](const QString& t) { label->setText(t); });
            translateToolTip(label);
            setCharset(label);
        } else if (auto* toolButton = qobject_cast<QToolButton*>(widget)) {
            if (!toolButton->defaultAction())
                translateButton(toolButton);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            translateButton(button);
            setCharset(button);
        } else if (auto* groupBox = qobject_cast<QGroupBox*>(widget)) {
            translateText([&] { return groupBox->title(); }, [&](const QString& t) { groupBox->setTitle(t); });
            translateToolTip(groupBox);
            setCharset(groupBox);
        }
    }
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
    if (strings::trimControls(SourceStr).isEmpty())
        return {};
    const State& s = state();
    const qsizetype index = s.firstIndex.value(ASTrim(SourceStr).toCaseFolded(), -1);
    if (index < 0 || s.tResStrList.at(index).isEmpty())
        return SourceStr;
    QString result = s.tResStrList.at(index);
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
        const QString message = QStringLiteral("Language settings %1 cannot be written: %2")
                                    .arg(s.languageIniFileName, error.message());
        qWarning("%s", qUtf8Printable(message));
        if (errorMessage)
            *errorMessage = message;
    }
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
    s.resourceStrFileName = s.languageIniFileName.isEmpty()
                                ? QString()
                                : GetIniStr(s.languageIniFileName, kSetup, kRecStrFileName);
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

void GetCompRecStrs(QObject* xComp)
{
    if (!xComp)
        return;
    State& s = state();
    QSet<const tb::DataSet*> walked;
    const bool outermost = !s.walkedDataSets;
    if (outermost)
        s.walkedDataSets = &walked;
    const auto done = qScopeGuard([&] {
        if (outermost)
            s.walkedDataSets = nullptr;
    });

    translateOne(xComp);
    QList<QPointer<QObject>> children;
    for (QObject* child : xComp->children())
        children.append(child);
    for (const QPointer<QObject>& child : children) {
        if (child)
            GetCompRecStrs(child.data());
    }
}

void GetGridStrs(QAbstractItemView* grid)
{
    if (!grid)
        return;
    if (auto* model = qobject_cast<tb::TableModel*>(grid->model())) {
        // A table's grid is headed by the fields' display labels.
        if (!model->table())
            return;
        GetDataSetStrs(model->table());
        if (model->columnCount() > 0)
            emit model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
        return;
    }
    translateHeaderModel(grid->model());
}

void GetListViewStrs(QTreeWidget* listView)
{
    if (!listView)
        return;
    QTreeWidgetItem* header = listView->headerItem();
    for (int column = 0; header && column < listView->columnCount(); ++column)
        translateText([&] { return header->text(column); }, [&](const QString& t) { header->setText(column, t); });
}

void GetListViewStrs(QTableWidget* listView)
{
    if (!listView)
        return;
    for (int column = 0; column < listView->columnCount(); ++column) {
        QTableWidgetItem* item = listView->horizontalHeaderItem(column);
        if (item)
            translateText([&] { return item->text(); }, [&](const QString& t) { item->setText(t); });
    }
}

void GetPageControlStrs(QTabWidget* pageControl)
{
    if (!pageControl)
        return;
    for (int page = 0; page < pageControl->count(); ++page)
        translateText([&] { return pageControl->tabText(page); }, [&](const QString& t) { pageControl->setTabText(page, t); });
}

void GetTabbedNotebookStrs(QTabWidget* tabbedNotebook)
{
    GetPageControlStrs(tabbedNotebook);
}

void GetTabSetStrs(QTabBar* tabSet)
{
    if (!tabSet)
        return;
    for (int tab = 0; tab < tabSet->count(); ++tab)
        translateText([&] { return tabSet->tabText(tab); }, [&](const QString& t) { tabSet->setTabText(tab, t); });
}

void GetTOvcNotebookStrs(QToolBox* notebook)
{
    if (!notebook)
        return;
    for (int page = 0; page < notebook->count(); ++page) {
        translateText([&] { return notebook->itemText(page); }, [&](const QString& t) { notebook->setItemText(page, t); });
        translateText([&] { return notebook->itemToolTip(page); }, [&](const QString& t) { notebook->setItemToolTip(page, t); });
    }
}

void GetDataSetStrs(tb::DataSet* dataSet)
{
    auto* table = qobject_cast<tb::Table*>(dataSet);
    if (!table)
        return;   // only tables have fields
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
        if (!table->active())
            return;
    }
    for (tb::Field* field : table->fields())
        GetFieldStrs(field);
}

void GetFieldStrs(tb::Field* field)
{
    if (field)
        translateText([&] { return field->displayLabel(); }, [&](const QString& t) { field->setDisplayLabel(t); });
}
