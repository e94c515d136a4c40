/*
 * Tests the translation layer: Language.INI in a program folder names a resource file of
 * source~|~translation lines, initTranslationIn loads it, _zS looks texts up, and the Get...Strs
 * routines push translations into widgets, actions and table field labels. TranslationTest gives
 * each test a fresh folder and start(), which writes both files and loads them; WindowTranslation
 * and TableLabels build on it. ProgramStart runs the translation_probe helper as its own process
 * from a copied folder. Tests of refused writes limit the file size with NoFileWrites and count Qt
 * warnings through collectWarnings into g_warnings.
 */
#include "common/ini_access.h"
#include "common/translation.h"
#include "common/translation_ui.h"
#include "common/waits.h"
#include "platform/bus/bus.h"
#include "platform/tables/catalogue.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Sleeps in the event loop until `done` or a generous time-out.
bool pumpUntil(const std::function<bool()>& done)
{
    // The limit of 10000 is passed to waits::pumpUntil, and its result is returned so callers can
    // wrap the wait in EXPECT_TRUE.
    return waits::pumpUntil(done, 10000);
}

// A program folder of its own for each test, with Language.INI naming `resourceFile`.
class TranslationTest : public ::testing::Test {
protected:
    // A fresh folder per test keeps one test's Language.INI and resource files away from the next.
    void SetUp() override { folder = makeTempDir(); }

    QString languageIni() const { return folder + QStringLiteral("/Language.INI"); }

    // Writes the resource file (relative names are placed in the program folder and named
    // by their full path) and starts translation on it.
    void start(const QString& resourceFile, const QByteArray& bytes)
    {
        // Making the path absolute is what lets the check below compare ResourceStrFileName with
        // it.
        const QString path =
            QDir::isAbsolutePath(resourceFile) ? resourceFile : folder + QLatin1Char('/') + resourceFile;
        writeFile(path, bytes);
        // The INI gets the path unquoted and with CRLF line ends; any earlier INI in the folder is
        // overwritten, so start can be called again within one test.
        writeFile(languageIni(), "[Setup]\r\nRecStrFileName=" + path.toUtf8() + "\r\n");
        QString error;
        // A failed ASSERT here ends only this helper; the calling test goes on with whatever
        // translation is loaded.
        ASSERT_TRUE(initTranslationIn(folder, &error)) << error.toStdString();
        ASSERT_EQ(ResourceStrFileName(), path);
    }

    QString folder;
};

TEST_F(TranslationTest, WithoutLanguageIniStartCreatesItAndTranslatesNothing)
{
    // Asserted first, so the test shows the file is created by the start and not left from
    // elsewhere.
    ASSERT_FALSE(QFile::exists(languageIni()));
    QString error;
    // With no INI, the start succeeds, writes a Language.INI whose RecStrFileName is empty, and
    // reports Arabic as off.
    EXPECT_TRUE(initTranslationIn(folder, &error));
    EXPECT_TRUE(error.isEmpty());

    EXPECT_EQ(LanguageIniFileName(), languageIni());
    ASSERT_TRUE(QFile::exists(languageIni()));
    EXPECT_TRUE(readFile(languageIni()).contains("[Setup]"));
    EXPECT_TRUE(readFile(languageIni()).contains("RecStrFileName="));
    EXPECT_EQ(GetIniStr(languageIni(), QStringLiteral("Setup"), QStringLiteral("RecStrFileName")), QString());
    EXPECT_FALSE(IsArabic());

    struct Case {
        QString in;
        QString out;
    };
    // Without a resource file, a text comes back as given, blanks included, unless trimming low
    // characters leaves nothing; then the result is empty, as in the row of tab, line ends and
    // \x01.
    const Case cases[] = {
        {QStringLiteral("Cancel"), QStringLiteral("Cancel")},
        {QStringLiteral("  Cancel "), QStringLiteral("  Cancel ")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("\t\r\n \x01"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(_zS(c.in), c.out);
        EXPECT_EQ(GetResStr(c.in), c.out);
    }
}

TEST_F(TranslationTest, LookupIgnoresCaseAndBlanksFirstEntryWins)
{
    // The file mixes valid lines with duplicates, an empty translation, a third field, a line
    // without a separator, padding and a blank last line.
    start(QStringLiteral("German.txt"), "Cancel~|~Abbrechen\r\n"
                                        "Empty~|~\r\n"
                                        "Dup~|~First\r\n"
                                        "DUP~|~Second\r\n"
                                        "Blank first~|~\r\n"
                                        "Blank first~|~Later\r\n"
                                        "Two~|~Zwei~|~ignored~|~too\r\n"
                                        "NoSeparator\r\n"
                                        "   Padded source   ~|~ mit Rand \r\n"
                                        "Caf\xC3\xA9~|~Kaffee\r\n"
                                        "\r\n");

    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    // Keys are matched after trimming and case folding, which here also folds É to é, unlike
    // UTrimEq; the translation is used untrimmed. An empty translation gives back the source, and
    // the first line for a key wins even when its translation is empty, so Blank first never
    // reaches Later.
    const Case cases[] = {
        {"exact", QStringLiteral("Cancel"), QStringLiteral("Abbrechen")},
        {"lower case", QStringLiteral("cancel"), QStringLiteral("Abbrechen")},
        {"surrounding blanks", QStringLiteral("  Cancel  "), QStringLiteral("Abbrechen")},
        {"unknown keeps its blanks", QStringLiteral(" Not in file "), QStringLiteral(" Not in file ")},
        {"empty translation", QStringLiteral("Empty"), QStringLiteral("Empty")},
        {"first duplicate wins", QStringLiteral("dup"), QStringLiteral("First")},
        {"first duplicate wins even when empty", QStringLiteral("Blank first"), QStringLiteral("Blank first")},
        {"text after a second separator", QStringLiteral("Two"), QStringLiteral("Zwei")},
        {"line without separator", QStringLiteral("NoSeparator"), QStringLiteral("NoSeparator")},
        {"source trimmed, translation not", QStringLiteral("padded SOURCE"), QStringLiteral(" mit Rand ")},
        {"non-ASCII letters", QStringLiteral("CAF\u00C9"), QStringLiteral("Kaffee")},
        {"only blanks", QStringLiteral("  "), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_zS(c.in), c.out);
    }
}

TEST_F(TranslationTest, FileEncodingsAndLineEnds)
{
    // The lines end with CRLF, LF and a lone CR, and the last has no end at all, so every kind of
    // line end is read in every encoding.
    const QString text = QStringLiteral("Caf\u00E9~|~K\u00E4ffchen\r\nTea~|~Tee\nMilk~|~Milch\rEnd~|~Ende");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Writes a byte-order mark, FF FE for little-endian or FE FF for big-endian, then each UTF-16
    // unit as two bytes in that order; every character of text is a single unit.
    auto utf16 = [&](bool littleEndian) {
        QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (QChar c : text) {
            const char low = char(c.unicode() & 0xFF);
            const char high = char(c.unicode() >> 8);
            bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
        }
        return bytes;
    };
    // Both UTF-8 rows and the Latin-1 row must give the same é and ä, so the loader has to tell
    // UTF-8 without a mark apart from single-byte text.
    const Case cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-8 without mark", text.toUtf8()},
        {"UTF-16 little-endian", utf16(true)},
        {"UTF-16 big-endian", utf16(false)},
        {"ANSI", text.toLatin1()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row writes a new file, Lang1.txt first, and starts again on it; the counter is
        // raised before use.
        start(QStringLiteral("Lang%1.txt").arg(++n), c.bytes);
        EXPECT_EQ(_zS(QStringLiteral("caf\u00E9")), QStringLiteral("K\u00E4ffchen"));
        EXPECT_EQ(_zS(QStringLiteral("Tea")), QStringLiteral("Tee"));
        EXPECT_EQ(_zS(QStringLiteral("Milk")), QStringLiteral("Milch"));
        EXPECT_EQ(_zS(QStringLiteral("End")), QStringLiteral("Ende"));
    }
}

TEST_F(TranslationTest, PartnerInTheFileNameOrFolderPadsTranslations)
{
    // The expected padded values add one blank per full four characters: Ten has 10 and gets 2,
    // Seven has 7 and Four has 4 and each gets 1, and Three has 3 and gets none.
    const QByteArray lines = "Ten~|~0123456789\r\nThree~|~abc\r\nFour~|~abcd\r\nSeven~|~abcdefg\r\n";
    struct Case {
        QString file;
        bool padded;
    };
    // Partner counts in any case and anywhere in the path, the folder included, but not when split
    // by a hyphen.
    const Case cases[] = {
        {QStringLiteral("Partner.txt"), true},   {QStringLiteral("our-partners/German.txt"), true},
        {QStringLiteral("xPaRtNeRx.txt"), true}, {QStringLiteral("German.txt"), false},
        {QStringLiteral("Part-ner.txt"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Each row rewrites the INI and starts again in the same folder; an unpadded German.txt
        // row after padded ones shows the padding does not carry over.
        start(c.file, lines);
        EXPECT_EQ(_zS(QStringLiteral("Ten")), c.padded ? QStringLiteral("0123456789  ") : QStringLiteral("0123456789"));
        EXPECT_EQ(_zS(QStringLiteral("Three")), QStringLiteral("abc"));
        EXPECT_EQ(_zS(QStringLiteral("Four")), c.padded ? QStringLiteral("abcd ") : QStringLiteral("abcd"));
        EXPECT_EQ(_zS(QStringLiteral("Seven")), c.padded ? QStringLiteral("abcdefg ") : QStringLiteral("abcdefg"));
        EXPECT_EQ(_zS(QStringLiteral("Unknown")), QStringLiteral("Unknown")) << "untranslated texts are never padded";
    }
}

TEST_F(TranslationTest, ArabicFollowsTheFileNameAlone)
{
    struct Case {
        QString file;
        bool create;
        bool arabic;
    };
    // Arabic is set when the file's own name begins with arab in any case: a folder called Arabic
    // does not count, MyArabic does not, and the file need not exist.
    const Case cases[] = {
        {QStringLiteral("Arabic.txt"), true, true},
        {QStringLiteral("arabic.txt"), true, true},
        {QStringLiteral("ARAB"), true, true},
        {QStringLiteral("Missing-Arabic.txt"), false, false},
        {QStringLiteral("Arabic-missing.txt"), false, true},
        {QStringLiteral("Chinese.txt"), true, false},
        {QStringLiteral("Arabic/Chinese.txt"), true, false},
        {QStringLiteral("MyArabic.txt"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString path = folder + QLatin1Char('/') + c.file;
        // Rows with create false leave the named file missing, so the lookup falls back to the
        // source.
        if (c.create)
            writeFile(path, "Yes~|~Na'am\r\n");
        // Only the setting is changed; the start then reads the new value.
        SetIniStr(languageIni(), QStringLiteral("Setup"), QStringLiteral("RecStrFileName"), path);
        ASSERT_TRUE(initTranslationIn(folder));
        EXPECT_EQ(IsArabic(), c.arabic);
        EXPECT_EQ(_zS(QStringLiteral("Yes")), c.create ? QStringLiteral("Na'am") : QStringLiteral("Yes"));
    }
}

TEST_F(TranslationTest, UnreadableOrOddFilesTranslateNothingAndDoNotFail)
{
    struct Case {
        const char* name;
        std::function<QString()> make;
    };
    // Each maker places an odd resource and returns the path the INI is then pointed at.
    const Case cases[] = {
        {"missing", [&] { return folder + QStringLiteral("/Missing.txt"); }},
        {"a folder",
         [&] {
             QDir().mkpath(folder + QStringLiteral("/Folder.txt"));
             return folder + QStringLiteral("/Folder.txt");
         }},
        {"empty",
         [&] {
             writeFile(folder + QStringLiteral("/Empty.txt"), QByteArray());
             return folder + QStringLiteral("/Empty.txt");
         }},
        {"binary junk",
         [&] {
             // A fixed pattern of 4096 bytes computed from the index.
             QByteArray junk;
             for (int i = 0; i < 4096; ++i)
                 junk.append(char((i * 7919) & 0xFF));
             writeFile(folder + QStringLiteral("/Junk.txt"), junk);
             return folder + QStringLiteral("/Junk.txt");
         }},
        {"odd UTF-16 length",
         [&] {
             // Length 9 takes the literal's closing zero byte too, leaving seven bytes after the
             // two-byte mark, an odd count for UTF-16.
             writeFile(folder + QStringLiteral("/Odd.txt"), QByteArray("\xFF\xFE"
                                                                       "C\0a\0n\0",
                                                                       9));
             return folder + QStringLiteral("/Odd.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetIniStr(languageIni(), QStringLiteral("Setup"), QStringLiteral("RecStrFileName"), c.make());
        // The start still succeeds, and every lookup passes through untouched, surrounding blanks
        // included.
        EXPECT_TRUE(initTranslationIn(folder));
        EXPECT_EQ(_zS(QStringLiteral(" Cancel ")), QStringLiteral(" Cancel "));
    }
}

TEST_F(TranslationTest, SetRecStrFileWritesReloadsAndAnnounces)
{
    // Neither file is named in an INI yet, so the first start translates nothing.
    writeFile(folder + QStringLiteral("/German.txt"), "Cancel~|~Abbrechen\r\n");
    writeFile(folder + QStringLiteral("/French.txt"), "Cancel~|~Annuler\r\n");
    ASSERT_TRUE(initTranslationIn(folder));
    EXPECT_EQ(_zS(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    // The start registers the change message; its id is non-zero, and its registered name is
    // checked.
    ASSERT_NE(msgChangeLanguage(), 0);
    EXPECT_EQ(bus::messageName(msgChangeLanguage()), QStringLiteral("KAJ International Language Changing"));

    bus::Window listener(QStringLiteral("TLanguageListener"), QStringLiteral("listener"));
    int announcements = 0;
    // Only the change message with both parameters zero is counted, so other traffic to the
    // listener does not disturb the count.
    listener.setHandler([&](const bus::Message& m) {
        if (m.id == msgChangeLanguage() && m.wParam == 0 && m.lParam == 0)
            ++announcements;
    });

    // SetRecStrFile saves the path into Language.INI, reloads at once and announces the change.
    EXPECT_TRUE(SetRecStrFile(folder + QStringLiteral("/German.txt")));
    EXPECT_EQ(_zS(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
    EXPECT_EQ(GetIniStr(languageIni(), QStringLiteral("Setup"), QStringLiteral("RecStrFileName")),
              folder + QStringLiteral("/German.txt"));
    // The announcement arrives through the event loop, so the count is checked by pumping rather
    // than right away.
    EXPECT_TRUE(pumpUntil([&] { return announcements == 1; }));

    EXPECT_TRUE(SetRecStrFile(folder + QStringLiteral("/French.txt")));
    EXPECT_EQ(_zS(QStringLiteral("Cancel")), QStringLiteral("Annuler"));
    // An empty name switches translation off and is announced too, making three announcements in
    // all.
    EXPECT_TRUE(SetRecStrFile(QString()));
    EXPECT_EQ(_zS(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    EXPECT_TRUE(pumpUntil([&] { return announcements == 3; }));
}

TEST_F(TranslationTest, ABareFileNameIsLookedForInTheCurrentFolder)
{
    // The resource file goes in a second folder that becomes the current one, not in the program
    // folder.
    const QString workDir = makeTempDir();
    writeFile(workDir + QStringLiteral("/German.txt"), "Cancel~|~Abbrechen\r\n");
    writeFile(languageIni(), "[Setup]\r\nRecStrFileName=German.txt\r\n");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir));
    EXPECT_TRUE(initTranslationIn(folder));
    // The current folder is restored before any check, and the lookup afterwards shows the loaded
    // lines stay in memory.
    QDir::setCurrent(previous);
    EXPECT_EQ(_zS(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
}

// A program started from a folder of its own: translation is set up from that folder.
class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The helper is copied into a fresh folder, so the Language.INI the program looks for
        // beside itself is created there.
        programDir = makeTempDir();
        program = programDir + QStringLiteral("/Probe");
        ASSERT_TRUE(QFile::copy(testing_support::helperProgram(QStringLiteral("translation_probe")), program));
        // Only the owner may read, write and run the copy.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(programDir + QStringLiteral("/German.txt"), "Cancel~|~Abbrechen\r\n");
    }

    // Runs the program with `args`; `noWrites` makes every file write of it fail.
    QStringList run(const QStringList& args, bool noWrites = false)
    {
        QProcess process;
        if (noWrites) {
            // Runs in the child before the program starts: SIGXFSZ is ignored and the soft
            // file-size limit is set to 0, keeping the hard limit read by getrlimit, so the
            // child's writes fail with an error while the test process can still write.
            process.setChildProcessModifier([] {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit none{0, 0};
                getrlimit(RLIMIT_FSIZE, &none);
                none.rlim_cur = 0;
                setrlimit(RLIMIT_FSIZE, &none);
            });
        }
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // Each output line becomes one entry; empty parts, such as the one after the final
        // newline, are dropped.
        return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString programDir;
    QString program;
};

TEST_F(ProgramStart, LanguageIniBesideTheProgramIsCreatedAndUsed)
{
    // The first run creates Language.INI with no resource file, so Cancel stays untranslated;
    // after the INI is pointed at German.txt, the second run translates.
    EXPECT_EQ(run({QStringLiteral("Cancel")}), (QStringList{QStringLiteral("written=1"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(QFile::exists(programDir + QStringLiteral("/Language.INI")));

    SetIniStr(programDir + QStringLiteral("/Language.INI"), QStringLiteral("Setup"), QStringLiteral("RecStrFileName"),
              programDir + QStringLiteral("/German.txt"));
    EXPECT_EQ(run({QStringLiteral("Cancel")}), (QStringList{QStringLiteral("written=1"), QStringLiteral("Abbrechen")}));
}

TEST_F(ProgramStart, AProgramFolderThatCannotBeWrittenStillStartsTranslated)
{
    // Quoted, so that the start has to rewrite the line.
    writeFile(programDir + QStringLiteral("/Language.INI"),
              "[Setup]\r\nRecStrFileName=\"" + programDir.toUtf8() + "/German.txt\"\r\n");
    const QByteArray before = readFile(programDir + QStringLiteral("/Language.INI"));
    // written=0 shows initTranslation reported the refused write, yet the program still loaded the
    // German file, and the INI bytes stay as they were.
    EXPECT_EQ(run({QStringLiteral("Cancel")}, true),
              (QStringList{QStringLiteral("written=0"), QStringLiteral("Abbrechen")}));
    EXPECT_EQ(readFile(programDir + QStringLiteral("/Language.INI")), before);
}

// A button class of the program's own, derived from a standard one.
class BitmapButton : public QPushButton {
public:
    using QPushButton::QPushButton;
};

// Each caption "<x>" translates to "<x>1", and "<x>1" to "<x>2": a text translated twice
// shows up as "...2".
QByteArray chainFile(const QStringList& captions)
{
    // For Label the bytes are Label~|~Label1 and Label1~|~Label2, each ending in CRLF.
    QByteArray bytes;
    for (const QString& caption : captions)
        bytes += (caption + QStringLiteral("~|~") + caption + QStringLiteral("1\r\n") + caption + QStringLiteral("1~|~")
                  + caption + QStringLiteral("2\r\n"))
                     .toUtf8();
    return bytes;
}

class WindowTranslation : public TranslationTest {
protected:
    // One object of each kind the walk handles, each carrying a caption from captions(), plus a
    // plain widget whose hint must stay untouched.
    void build()
    {
        window.setWindowTitle(QStringLiteral("Title"));
        window.setToolTip(QStringLiteral("WindowHint"));
        label = new QLabel(QStringLiteral("Label"), &window);
        label->setToolTip(QStringLiteral("LabelHint"));
        button = new QPushButton(QStringLiteral("Push"), &window);
        button->setToolTip(QStringLiteral("PushHint"));
        bitmapButton = new BitmapButton(QStringLiteral("Bitmap"), &window);
        group = new QGroupBox(QStringLiteral("Group"), &window);
        radio = new QRadioButton(QStringLiteral("Radio"), group);
        check = new QCheckBox(QStringLiteral("Check"), group);
        toolButton = new QToolButton(&window);
        toolButton->setText(QStringLiteral("Tool"));
        action = new QAction(QStringLiteral("Act"), &window);
        actionWithHint = new QAction(QStringLiteral("Hinted"), &window);
        actionWithHint->setToolTip(QStringLiteral("ActHint"));
        actionButton = new QToolButton(&window);
        actionButton->setDefaultAction(action);
        auto* menuBar = new QMenuBar(&window);
        menu = menuBar->addMenu(QStringLiteral("Menu"));
        menuItem = menu->addAction(QStringLiteral("Item"));
        tabs = new QTabWidget(&window);
        // The page has no parent until addTab, which hands it to the tab widget.
        auto* page = new QWidget;
        tabs->addTab(page, QStringLiteral("Page"));
        pageLabel = new QLabel(QStringLiteral("Inner"), page);
        tabBar = new QTabBar(&window);
        tabBar->addTab(QStringLiteral("Tab"));
        toolBox = new QToolBox(&window);
        toolBox->addItem(new QWidget, QStringLiteral("Fold"));
        toolBox->setItemToolTip(0, QStringLiteral("FoldHint"));
        tree = new QTreeWidget(&window);
        tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date")});
        table = new QTableWidget(0, 2, &window);
        table->setHorizontalHeaderLabels({QStringLiteral("Code")}); // column 2 has no caption
        grid = new QTableView(&window);
        model = new QStandardItemModel(0, 2, grid);
        // Column 2 of the model also has no caption, so its header shows the section number.
        model->setHorizontalHeaderLabels({QStringLiteral("Column")});
        grid->setModel(model);
        // A widget kind without texts: only its tool tip could be translated, and the tests expect
        // it not to be.
        unknown = new QWidget(&window);
        unknown->setToolTip(QStringLiteral("Plain"));
    }

    // 1 and 2 are in the chain so that section numbers shown by uncaptioned columns would change
    // if taken for captions; the checks at the end of the first test rely on that.
    static QStringList captions()
    {
        return {
            QStringLiteral("Title"),     QStringLiteral("WindowHint"), QStringLiteral("Label"),
            QStringLiteral("LabelHint"), QStringLiteral("Push"),       QStringLiteral("PushHint"),
            QStringLiteral("Bitmap"),    QStringLiteral("Group"),      QStringLiteral("Radio"),
            QStringLiteral("Check"),     QStringLiteral("Tool"),       QStringLiteral("Act"),
            QStringLiteral("Hinted"),    QStringLiteral("ActHint"),    QStringLiteral("Menu"),
            QStringLiteral("Item"),      QStringLiteral("Page"),       QStringLiteral("Inner"),
            QStringLiteral("Tab"),       QStringLiteral("Fold"),       QStringLiteral("FoldHint"),
            QStringLiteral("Name"),      QStringLiteral("Date"),       QStringLiteral("Code"),
            QStringLiteral("Column"),    QStringLiteral("Plain"),      QStringLiteral("1"),
            QStringLiteral("2"),
        };
    }

    // Declared first, so it is destroyed last among the members; it owns every object build
    // creates, the page widgets through their containers.
    QWidget window;
    QLabel* label = nullptr;
    QPushButton* button = nullptr;
    BitmapButton* bitmapButton = nullptr;
    QGroupBox* group = nullptr;
    QRadioButton* radio = nullptr;
    QCheckBox* check = nullptr;
    QToolButton* toolButton = nullptr;
    QAction* action = nullptr;
    QAction* actionWithHint = nullptr;
    QToolButton* actionButton = nullptr;
    QMenu* menu = nullptr;
    QAction* menuItem = nullptr;
    QTabWidget* tabs = nullptr;
    QLabel* pageLabel = nullptr;
    QTabBar* tabBar = nullptr;
    QToolBox* toolBox = nullptr;
    QTreeWidget* tree = nullptr;
    QTableWidget* table = nullptr;
    QTableView* grid = nullptr;
    QStandardItemModel* model = nullptr;
    QWidget* unknown = nullptr;
};

TEST_F(WindowTranslation, EveryCaptionAndHintIsTranslatedExactlyOnce)
{
    // start comes before build, and the walk comes after both; a caption translated twice would
    // read ...2 rather than ...1.
    start(QStringLiteral("German.txt"), chainFile(captions()));
    build();
    GetCompRecStrs(&window);

    struct Case {
        const char* what;
        QString actual;
        QString expected;
    };
    // The action has no tool tip of its own, so Qt gives its text as the tip; Act1 there shows the
    // tip still follows the translated text.
    const Case cases[] = {
        {"window title", window.windowTitle(), QStringLiteral("Title1")},
        {"window hint", window.toolTip(), QStringLiteral("WindowHint1")},
        {"label", label->text(), QStringLiteral("Label1")},
        {"label hint", label->toolTip(), QStringLiteral("LabelHint1")},
        {"button", button->text(), QStringLiteral("Push1")},
        {"button hint", button->toolTip(), QStringLiteral("PushHint1")},
        {"derived button", bitmapButton->text(), QStringLiteral("Bitmap1")},
        {"group box", group->title(), QStringLiteral("Group1")},
        {"radio button", radio->text(), QStringLiteral("Radio1")},
        {"check box", check->text(), QStringLiteral("Check1")},
        {"tool button", toolButton->text(), QStringLiteral("Tool1")},
        {"action", action->text(), QStringLiteral("Act1")},
        {"button showing the action", actionButton->text(), QStringLiteral("Act1")},
        {"tool tip that follows the text", action->toolTip(), QStringLiteral("Act1")},
        {"action with a hint", actionWithHint->text(), QStringLiteral("Hinted1")},
        {"action hint", actionWithHint->toolTip(), QStringLiteral("ActHint1")},
        {"menu title", menu->title(), QStringLiteral("Menu1")},
        {"menu item", menuItem->text(), QStringLiteral("Item1")},
        {"page title", tabs->tabText(0), QStringLiteral("Page1")},
        {"label on a page", pageLabel->text(), QStringLiteral("Inner1")},
        {"tab set", tabBar->tabText(0), QStringLiteral("Tab1")},
        {"notebook page", toolBox->itemText(0), QStringLiteral("Fold1")},
        {"notebook page hint", toolBox->itemToolTip(0), QStringLiteral("FoldHint1")},
        {"list view column 1", tree->headerItem()->text(0), QStringLiteral("Name1")},
        {"list view column 2", tree->headerItem()->text(1), QStringLiteral("Date1")},
        {"table widget column", table->horizontalHeaderItem(0)->text(), QStringLiteral("Code1")},
        {"grid column", model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Column1")},
        {"hint of a kind without texts", unknown->toolTip(), QStringLiteral("Plain")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual, c.expected);
    }
    // Translating must not create a header item for a column that had none, nor turn a section
    // number into a caption.
    EXPECT_EQ(table->horizontalHeaderItem(1), nullptr) << "a column without caption stays so";
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toInt(), 2) << "numbered sections are not captions";
}

TEST_F(WindowTranslation, PerKindRoutinesTranslateOnlyTheirOwnTexts)
{
    start(QStringLiteral("German.txt"), chainFile(captions()));
    build();
    // A separate tab widget with its own title and a label on a page, for checking what
    // GetTabbedNotebookStrs leaves alone.
    QTabWidget notebook;
    notebook.setWindowTitle(QStringLiteral("Title"));
    auto* first = new QWidget;
    auto* inner = new QLabel(QStringLiteral("Inner"), first);
    notebook.addTab(first, QStringLiteral("Page"));
    notebook.addTab(new QWidget, QStringLiteral("Tab"));

    GetTabbedNotebookStrs(&notebook);
    GetPageControlStrs(tabs);
    GetTabSetStrs(tabBar);
    GetTOvcNotebookStrs(toolBox);
    GetListViewStrs(tree);
    // GetListViewStrs is given both a tree widget and a table widget and translates the header
    // captions of each.
    GetListViewStrs(table);
    GetGridStrs(grid);

    struct Case {
        const char* what;
        QString actual;
        QString expected;
    };
    const Case cases[] = {
        {"tabbed notebook page 1", notebook.tabText(0), QStringLiteral("Page1")},
        {"tabbed notebook page 2", notebook.tabText(1), QStringLiteral("Tab1")},
        {"page control", tabs->tabText(0), QStringLiteral("Page1")},
        {"tab set", tabBar->tabText(0), QStringLiteral("Tab1")},
        {"notebook control page", toolBox->itemText(0), QStringLiteral("Fold1")},
        {"notebook control hint", toolBox->itemToolTip(0), QStringLiteral("FoldHint1")},
        {"list view", tree->headerItem()->text(1), QStringLiteral("Date1")},
        {"table list view", table->horizontalHeaderItem(0)->text(), QStringLiteral("Code1")},
        {"grid", model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Column1")},
        // The routines translate their own kind's texts, nothing around or inside them.
        {"tabbed notebook's own caption", notebook.windowTitle(), QStringLiteral("Title")},
        {"label on a tabbed notebook page", inner->text(), QStringLiteral("Inner")},
        {"label on a page control page", pageLabel->text(), QStringLiteral("Inner")},
        {"window", window.windowTitle(), QStringLiteral("Title")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_FALSE(notebook.property("charset").isValid()) << "the character set is the walk's business";
}

TEST_F(WindowTranslation, CharsetFollowsTheFileNameAndTheKind)
{
    struct Case {
        const char* file;
        int charset;
    };
    // Arabic.txt gives charset 178 and Chinese.txt gives 1.
    const Case cases[] = {{"Arabic.txt", 178}, {"Chinese.txt", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        start(QString::fromLatin1(c.file), chainFile({QStringLiteral("Label")}));
        // A second build adds a fresh set of children to the same window and repoints the members;
        // the checks below use the new set.
        build();
        GetCompRecStrs(&window);
        // The window itself and the widget kinds with texts get the charset property, including
        // the derived button.
        for (QObject* o : std::initializer_list<QObject*>{&window, label, button, bitmapButton, group, radio, check,
                                                          tabs, tabBar, toolBox, tree, table, grid}) {
            SCOPED_TRACE(o->metaObject()->className());
            EXPECT_EQ(o->property("charset").toInt(), c.charset);
        }
        for (QObject* o : std::initializer_list<QObject*>{toolButton, action, menuItem, unknown}) {
            SCOPED_TRACE(o->metaObject()->className());
            EXPECT_FALSE(o->property("charset").isValid()) << "kinds without a character set";
        }
    }
}

TEST_F(WindowTranslation, NothingChangesWithoutATranslation)
{
    // A start without Language.INI loads nothing, so the walk must leave every text as built.
    ASSERT_TRUE(initTranslationIn(folder));
    build();
    GetCompRecStrs(&window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Title"));
    EXPECT_EQ(label->text(), QStringLiteral("Label"));
    EXPECT_EQ(menu->title(), QStringLiteral("Menu"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("Act"));
    // Were the walk to copy the text into an explicit tool tip, the tip would stay Act here.
    action->setText(QStringLiteral("Renamed"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("Renamed")) << "the tool tip still follows the text";
}

// A table file of the layer's format with two fields, registered in the catalogue.
class TableLabels : public TranslationTest {
protected:
    // Registers H4Labels only when the catalogue does not already hold it from an earlier test,
    // then writes the data file straight through SQLite.
    void SetUp() override
    {
        TranslationTest::SetUp();
        dataFolder = makeTempDir();
        if (!tb::catalogue().find(QStringLiteral("H4Labels"))) {
            tb::TableDef def;
            def.tableName = QStringLiteral("H4Labels");
            def.fileName = QStringLiteral("H4Labels.dat");
            tb::FieldDef code;
            code.name = QStringLiteral("Code");
            code.size = 10;
            code.displayLabel = QStringLiteral("Code label");
            tb::FieldDef amount;
            // Amount has no display label; the expected Amount1 shows its label falls back to the
            // field name.
            amount.name = QStringLiteral("Amount");
            amount.kind = tb::FieldKind::Int32;
            def.fields = {code, amount};
            tb::catalogue().add(def);
        }
        sqlite3* db = nullptr;
        const QByteArray file = QFile::encodeName(dataFolder + QStringLiteral("/H4Labels.dat"));
        ASSERT_EQ(sqlite3_open(file.constData(), &db), SQLITE_OK);
        // A meta table naming the table and its format, and a data table with one column per
        // field.
        const char* sql =
            "CREATE TABLE tb_meta(key TEXT PRIMARY KEY, value TEXT);"
            "INSERT INTO tb_meta VALUES('table', 'H4Labels'), ('format', 'tb1');"
            "CREATE TABLE data(\"Code\" TEXT NOT NULL DEFAULT '', \"Amount\" INTEGER NOT NULL DEFAULT 0);";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // The database alias H4Db points at the data folder; the tables below open through that
        // alias.
        database = std::make_unique<tb::Database>(QStringLiteral("H4Db"), dataFolder);
        // Called after TranslationTest::SetUp has made the folder start writes into, with chains
        // for both labels.
        start(QStringLiteral("German.txt"), chainFile({QStringLiteral("Code label"), QStringLiteral("Amount")}));
    }

    QStringList labels(tb::Table& table) const
    {
        QStringList result;
        // Labels in field order, as the Table reports its fields.
        for (tb::Field* field : table.fields())
            result.append(field->displayLabel());
        return result;
    }

    QString dataFolder;
    std::unique_ptr<tb::Database> database;
};

TEST_F(TableLabels, FieldLabelsOfOpenAndClosedTables)
{
    // Each scope builds a new Table, so every translated case expects ...1 again.
    const QStringList translated{QStringLiteral("Code label1"), QStringLiteral("Amount1")};
    {
        SCOPED_TRACE("open table");
        tb::Table table(QStringLiteral("H4Db"), QStringLiteral("H4Labels"));
        table.open();
        GetDataSetStrs(&table);
        EXPECT_EQ(labels(table), translated);
    }
    {
        SCOPED_TRACE("closed table of a database: opened and left open");
        tb::Table table(QStringLiteral("H4Db"), QStringLiteral("H4Labels"));
        GetDataSetStrs(&table);
        EXPECT_TRUE(table.active());
        EXPECT_EQ(labels(table), translated);
    }
    {
        SCOPED_TRACE("closed table whose open fails: error swallowed, labels kept");
        // Removing the data file makes the open fail; the error does not escape GetDataSetStrs,
        // and no label gains the suffix.
        QFile::remove(dataFolder + QStringLiteral("/H4Labels.dat"));
        tb::Table table(QStringLiteral("H4Db"), QStringLiteral("H4Labels"));
        EXPECT_NO_THROW(GetDataSetStrs(&table));
        EXPECT_FALSE(table.active());
        for (const QString& label : labels(table))
            EXPECT_FALSE(label.endsWith(QLatin1Char('1'))) << label.toStdString();
    }
}

TEST_F(TableLabels, ATableOnAWindowIsTranslatedOnceAlsoWhenGridsShowIt)
{
    const QStringList translated{QStringLiteral("Code label1"), QStringLiteral("Amount1")};
    QWidget window;
    // The table is a child of the window, and two grids share one model of it.
    auto* table = new tb::Table(QStringLiteral("H4Db"), QStringLiteral("H4Labels"), &window);
    auto* grid = new QTableView(&window);
    auto* model = new tb::TableModel(table, grid);
    grid->setModel(model);
    auto* secondGrid = new QTableView(&window);
    secondGrid->setModel(model);

    // One walk reaches the table directly and through both grids, yet each label ends in 1, so it
    // is translated only once.
    GetCompRecStrs(&window);
    EXPECT_EQ(labels(*table), translated);
    EXPECT_TRUE(table->active()) << "opened to reach its fields";
    // After reload, the model shows the translated label as its header.
    model->reload();
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), translated.at(0));
    // German.txt is not an Arabic file, so the grid gets charset 1.
    EXPECT_EQ(grid->property("charset").toInt(), 1);

    // A later walk is a new translation, as after a reload of the file.
    GetCompRecStrs(grid);
    EXPECT_EQ(labels(*table), (QStringList{QStringLiteral("Code label2"), QStringLiteral("Amount2")}));
}

// Writes of any file fail while this lives: the file-size limit is 0 (a write that would grow
// a file fails with EFBIG instead of raising the signal). Unlike permission bits, this holds
// for every user, root included. Reading is not affected.
class NoFileWrites {
public:
    // Saves the SIGXFSZ handler and the file-size limit, then lowers only the soft limit, keeping
    // the hard one; active reports whether setrlimit succeeded, and callers assert it.
    NoFileWrites()
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit none = m_previous;
        none.rlim_cur = 0;
        m_active = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    // Restores the limit before the handler, so SIGXFSZ is still ignored until writes are allowed
    // again.
    ~NoFileWrites()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};

// Filled by collectWarnings; it is a global because a Qt message handler is a plain function
// without context.
QStringList g_warnings;

// Only warnings are kept; other message types are dropped while the handler is installed.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
}

// Language.INI as an installed program folder has it: the start cannot write it back.
TEST_F(TranslationTest, UnwritableLanguageIniDoesNotStopTheStart)
{
    const QString german = folder + QStringLiteral("/German.txt");
    writeFile(german, "Cancel~|~Abbrechen\r\n");

    struct Case {
        const char* name;
        QByteArray languageIni; // empty: no Language.INI at all
        bool readOnlyFolder;    // else writes are refused through the file-size limit
        const char* expected;   // _zS("Cancel") afterwards
    };
    const Case cases[] = {
        // Permission bits do not hold back root, so this row runs only for other users.
        {"read-only folder and file", "[Setup]\r\nRecStrFileName=" + german.toUtf8() + "\r\n", true, "Abbrechen"},
        // The value is read without its quotes, so writing it back changes the line.
        {"refused write of a quoted value", "[Setup]\r\nRecStrFileName=\"" + german.toUtf8() + "\"\r\n", false,
         "Abbrechen"},
        {"refused creation", QByteArray(), false, "Cancel"},
    };
    // The program's own bus record is written before writes are refused.
    bus::applicationWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnlyFolder && ::geteuid() == 0)
            continue;
        // Each row starts from its own Language.INI, or from none.
        QFile::remove(languageIni());
        if (!c.languageIni.isEmpty())
            writeFile(languageIni(), c.languageIni);

        g_warnings.clear();
        // Installed just around the start and restored before the checks, so only the start's
        // warnings are counted.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        bool started = true;
        QString error;
        if (c.readOnlyFolder) {
            // Write permission is taken away only for the call and given back right after, so
            // cleanup and later rows can write.
            QFile::setPermissions(languageIni(), QFile::ReadOwner);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            started = initTranslationIn(folder, &error);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(languageIni(), QFile::ReadOwner | QFile::WriteOwner);
        } else {
            // Scoped to the else-block so the limit is lifted before the checks read files.
            NoFileWrites noWrites;
            ASSERT_TRUE(noWrites.active());
            started = initTranslationIn(folder, &error);
        }
        qInstallMessageHandler(previous);

        // The start reports failure and names the INI in its error and in exactly one warning, yet
        // translation from an existing INI is loaded all the same.
        EXPECT_FALSE(started);
        EXPECT_TRUE(error.contains(languageIni())) << error.toStdString();
        EXPECT_EQ(g_warnings.filter(languageIni()).size(), 1) << g_warnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(_zS(QStringLiteral("Cancel")), QString::fromLatin1(c.expected));
        EXPECT_EQ(readFile(languageIni()), c.languageIni) << "the file is left as it was";
        EXPECT_EQ(QFile::exists(languageIni()), !c.languageIni.isEmpty());
        // Hidden files are listed too, so a leftover temporary file is found whatever its name
        // starts with, as long as it contains .tmp.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList())
            << "no temporary file is left behind";
    }
}

TEST_F(TranslationTest, SetRecStrFileThatCannotBeSavedKeepsTheSavedLanguage)
{
    writeFile(folder + QStringLiteral("/German.txt"), "Cancel~|~Abbrechen\r\n");
    writeFile(folder + QStringLiteral("/French.txt"), "Cancel~|~Annuler\r\n");
    writeFile(languageIni(), "[Setup]\r\nRecStrFileName=" + folder.toUtf8() + "/German.txt\r\n");
    ASSERT_TRUE(initTranslationIn(folder));
    // Called while writes still succeed.
    bus::applicationWindow();

    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    bool changed = true;
    QString error;
    {
        NoFileWrites noWrites;
        ASSERT_TRUE(noWrites.active());
        changed = SetRecStrFile(folder + QStringLiteral("/French.txt"), &error);
    }
    qInstallMessageHandler(previous);

    // A refused save returns false and leaves the German translation and ResourceStrFileName in
    // place, rather than switching to French without saving it.
    EXPECT_FALSE(changed);
    EXPECT_TRUE(error.contains(languageIni())) << error.toStdString();
    EXPECT_EQ(g_warnings.filter(languageIni()).size(), 1);
    EXPECT_EQ(_zS(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
    EXPECT_EQ(ResourceStrFileName(), folder + QStringLiteral("/German.txt"));
}

} // namespace
