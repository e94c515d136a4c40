// How TzLogger turns logged texts into entries: stamps, types and counts, wrapping and
// indentation, titles, views, and entries logged while another one is being written.
#include "logging_fixture.h"

#include "common/files.h"
#include "logging/log_views.h"
#include "logging/logger_error.h"
#include "logging/tz_logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTimer>

#include <cerrno>

#include <functional>
#include <memory>

namespace {

// All three file names carry the same stamp of the moment the tests start from.
const QString normalFile = QStringLiteral("CwHn_Current_240315142530_Fri_15Mar2024_Normal.Log");
const QString errorFile = QStringLiteral("CwHn_Current_240315142530_Fri_15Mar2024_Error.Log");
const QString warningFile = QStringLiteral("CwHn_Current_240315142530_Fri_15Mar2024_Warning.Log");
// Entries begin with this stamp of the starting moment; advanceSeconds(1) turns its seconds into
// 31.
const QString stamp = QStringLiteral("[Fri 15Mar2024 14:25:30] ");
// Every continuation line of an entry begins with 27 blanks, whatever the entry's indent.
const QString continuation = QString(27, QLatin1Char(' '));

class LinesTest : public LoggingFixture {
protected:
    void SetUp() override
    {
        LoggingFixture::SetUp();
        // Every test starts with a logger that writes to the fixture's folder and feeds both
        // string views.
        makeLogger();
    }

    void makeLogger()
    {
        logger = std::make_unique<TzLogger>();
        configure(*logger);
        logger->SetNormalLogView(&normalView);
        logger->SetErrorLogView(&errorView);
    }

    void TearDown() override
    {
        // The hook is cleared before the logger goes, because hooks capture test locals by
        // reference and the logger's end can still close a file.
        TextFile::setFaultHook({});
        logger.reset();
        LoggingFixture::TearDown();
    }

    // Lines after the title block.
    QStringList entries(const QString& name) const { return lines(name).mid(8); }

    logging::StringListLogView normalView;
    logging::StringListLogView errorView;
    std::unique_ptr<TzLogger> logger;
};

TEST_F(LinesTest, EntryFormats)
{
    struct Case {
        const char* name;
        std::function<void(TzLogger&)> log;
        QString normal;
        QString error; // empty: nothing in the error file
    };
    const Case cases[] = {
        {"error message in both files", [](TzLogger& l) { l.LogErrorMsg(QStringLiteral("Disk full"), ilRoot); },
         stamp + QStringLiteral("<Error>: Disk full"), stamp + QStringLiteral("<Error>: Disk full")},
        {"empty message keeps the stamp and a blank", [](TzLogger& l) { l.LogMsg(QString(), ilRoot); }, stamp, {}},
        {"processed type",
         [](TzLogger& l) { l.LogProcessMsg(QStringLiteral("x"), ilRoot); },
         stamp + QStringLiteral("<Processed>: x"),
         {}},
        {"plain without stamp despite both stamp settings",
         [](TzLogger& l) {
             // Time-only is on while date-and-time keeps its default of on. A plain message asked
             // for without a stamp gets none either way.
             l.SetStampLinesTimeOnly(true);
             l.LogNormalPLainMsg(QStringLiteral("bare"), ilRoot, false);
         },
         QStringLiteral("bare"),
         {}},
        {"both stamp settings on: date and time",
         [](TzLogger& l) {
             // With both settings on, the date-and-time stamp wins.
             l.SetStampLinesTimeOnly(true);
             l.LogMsg(QStringLiteral("x"), ilRoot);
         },
         stamp + QStringLiteral("x"),
         {}},
        {"plain stamped with the time only",
         [](TzLogger& l) {
             // Time-only takes effect only once date-and-time is off, giving "[14:25:30] ".
             l.SetStampLinesWithDataAndTime(false);
             l.SetStampLinesTimeOnly(true);
             l.LogNormalPLainMsg(QStringLiteral("bare"), ilRoot, true);
         },
         QStringLiteral("[14:25:30] bare"),
         {}},
        {"no stamp at all",
         [](TzLogger& l) {
             // With date-and-time off and time-only at its default, no stamp is written.
             l.SetStampLinesWithDataAndTime(false);
             l.LogMsg(QStringLiteral("bare"), ilRoot);
         },
         QStringLiteral("bare"),
         {}},
        {"level one, indent four", [](TzLogger& l) { l.LogErrorMsg(QStringLiteral("Disk full"), ilOne); },
         QStringLiteral("    ") + stamp + QStringLiteral("<Error>: Disk full"),
         QStringLiteral("    ") + stamp + QStringLiteral("<Error>: Disk full")},
        {"level two, indent eight, continuation stays at 27",
         [](TzLogger& l) {
             // The indent is the level times the indent width: level two with eight gives 16
             // blanks, and level one with the default width gives four.
             l.SetLineIndent(liEight);
             l.LogMsg(QStringLiteral("one\r\ntwo"), ilTwo);
         },
         QString(16, QLatin1Char(' ')) + stamp + QStringLiteral("one\r\n") + continuation + QStringLiteral("two"),
         {}},
        {"error plain goes to the error file only",
         [](TzLogger& l) { l.LogErrorPLainMsg(QStringLiteral("only here"), ilRoot, false); },
         {},
         QStringLiteral("only here")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder, new views and a new logger, so it reads only its own entry.
        folder = testing_support::makeTempDir() + QLatin1Char('/');
        normalView = {};
        errorView = {};
        makeLogger();
        c.log(*logger);
        const QString normalText = entries(normalFile).join(QStringLiteral("\r\n"));
        EXPECT_EQ(normalText, c.normal);
        // An empty expected text means the error file holds its title only.
        EXPECT_EQ(entries(errorFile).join(QStringLiteral("\r\n")), c.error);
        // The view receives exactly the lines written to the normal file.
        EXPECT_EQ(normalView.lines().join(QStringLiteral("\r\n")), c.normal);
        EXPECT_TRUE(entries(warningFile).isEmpty()); // the title only
    }
}

TEST_F(LinesTest, CountsOfTheMessageTypes)
{
    logger->LogErrorMsg(QStringLiteral("e1"), ilRoot);
    logger->LogErrorMsg(QStringLiteral("e2"), ilRoot);
    logger->LogWarningMsg(QStringLiteral("w1"), ilRoot);
    logger->LogProcessMsg(QStringLiteral("p1"), ilRoot);
    logger->LogMsg(QStringLiteral("not counted"), ilRoot);
    EXPECT_EQ(logger->GetMsgCount(QStringLiteral("E")), 2);
    // The type key is trimmed and its case ignored, so " w " counts the warning, while a blank key
    // counts nothing.
    EXPECT_EQ(logger->GetMsgCount(QStringLiteral(" w ")), 1);
    EXPECT_EQ(logger->GetMsgCount(QStringLiteral("P")), 1);
    EXPECT_EQ(logger->GetMsgCount(QStringLiteral("X")), 0);
    EXPECT_EQ(logger->GetMsgCount(QStringLiteral(" ")), 0);
    // Plain LogMsg lines are not counted, so the total is 2 + 1 + 1 = 4.
    EXPECT_EQ(logger->GrandTotal(), 4);

    // The summary becomes the last line of all three files and names only the error and warning
    // counts.
    logger->LogMsgAllErrWrnCounts();
    const QString summary = stamp + QStringLiteral("Line Types Logged : Error Lines: 2 Warning Lines: 1");
    for (const QString& name : {normalFile, errorFile, warningFile}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(lines(name).last(), summary);
    }
    EXPECT_EQ(logger->LineIndentLevel(), ilRoot);
}

TEST_F(LinesTest, WrappingAndIndentation)
{
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // 99 + 1 + 50 makes exactly 150 characters, the longest line kept whole.
    const QString a149 = QString(149, QLatin1Char('a'));
    const QString a150 = QString(150, QLatin1Char('a'));
    const QString a99 = QString(99, QLatin1Char('a'));
    const QString b50 = QString(50, QLatin1Char('b'));
    // This quoted run is 1 + 180 + 1 = 182 characters, and its inner blanks are never used as
    // breaks.
    const QString quoted = QLatin1Char('"') + QStringLiteral("x ").repeated(90) + QLatin1Char('"');
    const Case cases[] = {
        {"short line unchanged", QStringLiteral("short text"), QStringLiteral("short text")},
        // Only a line that grows past 150 characters is broken.
        {"a line of exactly 150 stays whole", a99 + QStringLiteral(" ") + b50, a99 + QStringLiteral(" ") + b50},
        {"a line of exactly 150 before a break stays whole",
         a99 + QStringLiteral(" ") + b50 + QStringLiteral("\r\nnext"),
         a99 + QStringLiteral(" ") + b50 + QStringLiteral("\r\n") + continuation + QStringLiteral("next")},
        {"a line of exactly 150 ending in a break character gets no empty line", a149 + QStringLiteral(" "),
         a149 + QStringLiteral(" ")},
        {"the 151st character being a blank: the break stays within 150",
         a99 + QStringLiteral(" ") + b50 + QStringLiteral(" c"),
         a99 + QStringLiteral(" \r\n") + continuation + b50 + QStringLiteral(" c")},
        {"break after the last break character within 150", a149 + QStringLiteral(" bbb"),
         a149 + QStringLiteral(" \r\n") + continuation + QStringLiteral("bbb")},
        {"no break character within 150: after the first that follows", a150 + QStringLiteral("aa,bb"),
         a150 + QStringLiteral("aa,\r\n") + continuation + QStringLiteral("bb")},
        {"no break character at all stays whole", QString(400, QLatin1Char('z')), QString(400, QLatin1Char('z'))},
        {"a quoted run is not broken", quoted + QStringLiteral(" tail"),
         quoted + QStringLiteral(" \r\n") + continuation + QStringLiteral("tail")},
        {"existing break stays", QStringLiteral("one\r\ntwo"),
         QStringLiteral("one\r\n") + continuation + QStringLiteral("two")},
        {"an empty line disappears", QStringLiteral("one\r\n\r\ntwo"),
         QStringLiteral("one\r\n") + continuation + QStringLiteral("two")},
        {"of two empty lines one stays", QStringLiteral("one\r\n\r\n\r\ntwo"),
         QStringLiteral("one\r\n") + continuation + QStringLiteral("\r\n") + continuation + QStringLiteral("two")},
        {"a lone line feed is not a break", QStringLiteral("one\ntwo"), QStringLiteral("one\ntwo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At the root level with indent four, continuation lines get 27 blanks.
        EXPECT_EQ(logging::LineIndentedMsg(c.text, liFour, ilRoot), c.expected);
    }
}

TEST_F(LinesTest, LongTextOfWordsBecomesLinesOfAtMost150)
{
    QString text;
    // Words "word0", "word6", "word12" and so on are added until the text reaches 400 characters.
    while (text.size() < 400)
        text += QStringLiteral("word%1 ").arg(text.size());
    text = text.trimmed();
    const QStringList wrapped = logging::LineIndentedMsg(text, liFour, ilRoot).split(QStringLiteral("\r\n"));
    ASSERT_GE(wrapped.size(), 3);
    QString joined;
    for (int i = 0; i < wrapped.size(); ++i) {
        QString line = wrapped[i];
        if (i > 0) {
            ASSERT_TRUE(line.startsWith(continuation)) << i;
            // After the 27 blanks are stripped, joining must give back the text exactly. A break
            // keeps the blank it follows and adds only CR LF and the blanks.
            line = line.mid(27);
        }
        EXPECT_LE(line.size(), 150) << i;
        joined += line;
    }
    EXPECT_EQ(joined, text);
}

TEST_F(LinesTest, TitleBlockNamesTheMachine)
{
    struct Case {
        QString reported;
        QString shown;
    };
    const QString longName = QStringLiteral("a-rather-long-host-name.example.org");
    // An empty reported name shows as Unknown, and a long name is shown whole.
    for (const Case& c : {Case{QString(), QStringLiteral("Unknown")}, Case{longName, longName}}) {
        SCOPED_TRACE(c.shown.toStdString());
        // A new folder per case makes the logger start a new file with a fresh title block.
        folder = testing_support::makeTempDir() + QLatin1Char('/');
        logger->SetFilePath(folder);
        logging::setMachineNameSource([&] { return c.reported; });
        logger->LogMsg(QStringLiteral("x"), ilRoot);
        QStringList expected = titleLines();
        expected[3] = QStringLiteral("    Computer:    ") + c.shown;
        EXPECT_EQ(lines(normalFile).mid(0, 8), expected);
    }
}

TEST_F(LinesTest, ViewDropsItsFirstHundredLinesOncePast300)
{
    // 299 old lines plus one entry make 300, which the view keeps.
    for (int i = 0; i < 299; ++i)
        normalView.addEntry(QStringLiteral("old %1").arg(i));
    logger->LogMsg(QStringLiteral("first"), ilRoot);
    EXPECT_EQ(normalView.lineCount(), 300);
    // 302 lines pass 300, so the first 100 go: 202 remain, starting at "old 100".
    logger->LogMsg(QStringLiteral("two\r\nlines"), ilRoot); // an entry of two lines counts twice
    EXPECT_EQ(normalView.lineCount(), 202);
    EXPECT_EQ(normalView.lines().first(), QStringLiteral("old 100"));
    EXPECT_EQ(normalView.lines().last(), continuation + QStringLiteral("lines"));
}

TEST_F(LinesTest, LabelsShowTheCurrentFileNames)
{
    logging::StringFileNameLabel normalLabel;
    logging::StringFileNameLabel warningLabel;
    logger->SetNormalFileNameLabel(&normalLabel);
    logger->SetWarningFileNameLabel(&warningLabel);
    // A single error entry is enough for the warning label to show its file's name.
    logger->LogErrorMsg(QStringLiteral("x"), ilRoot);
    EXPECT_EQ(normalLabel.caption(), folder + normalFile);
    EXPECT_EQ(warningLabel.caption(), folder + warningFile);
}

TEST_F(LinesTest, EventsRunOnlyWhenALineChangesWhatIsShown)
{
    // Without views, only a label change can make a line run pending events.
    logger->SetNormalLogView(nullptr);
    logger->SetErrorLogView(nullptr);
    // The small limit lets the 1,024 bytes appended below push the file past it, so a later line
    // starts a new file.
    logger->SetMaxAllowableFileSize(1);
    logging::StringFileNameLabel label;
    logger->SetNormalFileNameLabel(&label);
    // Whether an event posted before a line has run once the line is logged.
    const auto eventsRan = [&](const std::function<void()>& logLine) {
        bool ran = false;
        // The event is posted before the line. It runs during the line only if logging processes
        // events.
        QTimer::singleShot(0, [&ran] { ran = true; });
        logLine();
        const bool ranDuringTheLine = ran;
        QCoreApplication::processEvents(); // runs the event if the line did not
        EXPECT_TRUE(ran);
        return ranDuringTheLine;
    };
    const auto logLine = [&] { logger->LogMsg(QStringLiteral("x"), ilRoot); };

    EXPECT_TRUE(eventsRan(logLine)); // the first file's name is shown
    EXPECT_EQ(label.updates(), 1);
    EXPECT_FALSE(eventsRan(logLine)); // nothing new to show
    EXPECT_FALSE(eventsRan(logLine));
    EXPECT_EQ(label.updates(), 1);

    // A new file's name is shown again.
    QFile normal(folder + normalFile);
    ASSERT_TRUE(normal.open(QIODevice::Append));
    normal.write(QByteArray(1024, 'x'));
    normal.close();
    // A second later the new file gets its own name, ending in 142531, which the label must show.
    advanceSeconds(1);
    EXPECT_TRUE(eventsRan(logLine));
    EXPECT_EQ(label.updates(), 2);
    EXPECT_TRUE(label.caption().endsWith(QStringLiteral("CwHn_Current_240315142531_Fri_15Mar2024_Normal.Log")));

    // So is an entry added to a view, and a label set anew.
    logger->SetNormalLogView(&normalView);
    // Adding an entry to a view runs pending events as well.
    EXPECT_TRUE(eventsRan(logLine));
    logger->SetNormalLogView(nullptr);
    logging::StringFileNameLabel other;
    logger->SetNormalFileNameLabel(&other);
    EXPECT_TRUE(eventsRan(logLine));
    EXPECT_EQ(other.caption(), label.caption());
    // Once the new label shows the current name, further lines change nothing and run no events.
    EXPECT_FALSE(eventsRan(logLine));
}

TEST_F(LinesTest, StampFollowsTheFormatSettingsWithinOneSecond)
{
    const datetime::FormatSettings saved = datetime::formatSettings();
    logger->LogMsg(QStringLiteral("before"), ilRoot);
    // The names are changed within the same second and still show in the next stamp, so a stamp is
    // not reused from the line before.
    datetime::formatSettings().shortMonthNames[2] = QStringLiteral("Mrz");
    datetime::formatSettings().shortDayNames[5] = QStringLiteral("Fr.");
    logger->LogMsg(QStringLiteral("after"), ilRoot);
    datetime::formatSettings().timeSeparator = QLatin1Char('.');
    logger->LogMsg(QStringLiteral("dots"), ilRoot);
    // The settings are restored before the checks, so later tests see the saved settings even if a
    // check fails.
    datetime::formatSettings() = saved;
    EXPECT_EQ(entries(normalFile),
              QStringList({stamp + QStringLiteral("before"), QStringLiteral("[Fr. 15Mrz2024 14:25:30] after"),
                           QStringLiteral("[Fr. 15Mrz2024 14.25.30] dots")}));
}

// A view that logs again from inside its update, as a handler run by the event processing
// after an update would.
class ReentrantView : public logging::LogView {
public:
    void addEntry(const QString& entry) override
    {
        lines.append(entry);
        if (onAdd) {
            // The handler is moved out and cleared before it runs, so the nested entry's own
            // update does not run it again.
            auto handler = std::move(onAdd);
            onAdd = nullptr;
            handler();
        }
    }
    int lineCount() const override { return int(lines.size()); }
    void deleteFirstLines(int count) override { lines.remove(0, count); }
    QStringList lines;
    std::function<void()> onAdd;
};

TEST_F(LinesTest, EntryLoggedFromAViewUpdateFollowsTheEntryInHand)
{
    ReentrantView view;
    logger->SetNormalLogView(&view);
    // The nested error is logged one second later, at level one, while the outer entry is being
    // shown.
    view.onAdd = [&] {
        advanceSeconds(1);
        logger->LogErrorMsg(QStringLiteral("nested"), ilOne);
    };
    logger->LogMsg(QStringLiteral("outer"), ilRoot);

    const QString nested = QStringLiteral("    [Fri 15Mar2024 14:25:31] <Error>: nested");
    // The nested entry follows the outer one in the file and the view instead of cutting in before
    // it.
    EXPECT_EQ(entries(normalFile), QStringList({stamp + QStringLiteral("outer"), nested}));
    EXPECT_EQ(entries(errorFile), QStringList{nested});
    EXPECT_EQ(view.lines, QStringList({stamp + QStringLiteral("outer"), nested}));
    EXPECT_EQ(logger->GetMsgCount(QStringLiteral("E")), 1);
    // The level of the last call stays in effect after it returns.
    EXPECT_EQ(logger->LineIndentLevel(), ilOne);
}

TEST_F(LinesTest, EntryLoggedDuringARetriedWriteIsWrittenAfterIt)
{
    logger->LogMsg(QStringLiteral("start"), ilRoot);
    int failures = 2;
    // The first two writes fail with EIO, so the outer line is retried twice.
    TextFile::setFaultHook([&](TextFile::Operation operation, const QString&) {
        if (operation == TextFile::Operation::Writeln && failures > 0) {
            --failures;
            return EIO;
        }
        return 0;
    });
    // Runs while the writer waits between its tries.
    QTimer::singleShot(0, [&] { logger->LogMsg(QStringLiteral("from a handler"), ilRoot); });
    logger->LogMsg(QStringLiteral("outer"), ilRoot);

    // Both failures were used up. The handler's entry still lands after "outer", although it ran
    // during outer's retries.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(entries(normalFile), QStringList({stamp + QStringLiteral("start"), stamp + QStringLiteral("outer"),
                                                stamp + QStringLiteral("from a handler")}));
}

TEST_F(LinesTest, EachLineOpensWritesAndClosesItsFileOnce)
{
    // The first line creates the files before the hook is set, so no Rewrite is counted.
    logger->LogMsg(QStringLiteral("first"), ilRoot);
    QMap<TextFile::Operation, int> operations;
    TextFile::setFaultHook([&](TextFile::Operation operation, const QString& fileName) {
        // Every counted operation is on the normal file.
        EXPECT_EQ(fileName, folder + normalFile);
        ++operations[operation];
        return 0;
    });
    for (int i = 0; i < 3; ++i)
        logger->LogMsg(QStringLiteral("line"), ilRoot);
    TextFile::setFaultHook({});
    EXPECT_EQ(operations.value(TextFile::Operation::Assign), 3);
    EXPECT_EQ(operations.value(TextFile::Operation::Append), 3);
    EXPECT_EQ(operations.value(TextFile::Operation::Writeln), 3);
    EXPECT_EQ(operations.value(TextFile::Operation::Close), 3);
    EXPECT_EQ(operations.value(TextFile::Operation::Rewrite), 0);
}

TEST_F(LinesTest, LineIsTriedTenTimesThenDroppedWithoutNotice)
{
    logger->LogMsg(QStringLiteral("start"), ilRoot);
    struct Case {
        int failures;
        bool written;
    };
    // Nine failures leave the tenth try to succeed. Ten failures use up all tries, and the entry
    // is dropped from the file.
    for (const Case& c : {Case{9, true}, Case{10, false}}) {
        SCOPED_TRACE(c.failures);
        int failures = c.failures;
        int tries = 0;
        TextFile::setFaultHook([&](TextFile::Operation operation, const QString&) {
            if (operation != TextFile::Operation::Writeln)
                return 0;
            ++tries;
            if (failures > 0) {
                --failures;
                return EIO;
            }
            return 0;
        });
        const QString entry = stamp + QStringLiteral("try %1").arg(c.failures);
        // A dropped line throws nothing.
        EXPECT_NO_THROW(logger->LogMsg(QStringLiteral("try %1").arg(c.failures), ilRoot));
        TextFile::setFaultHook({});
        EXPECT_EQ(tries, c.written ? c.failures + 1 : 10);
        EXPECT_EQ(entries(normalFile).count(entry), c.written ? 1 : 0);
        // The view shows the entry whether or not the file got it.
        EXPECT_EQ(normalView.lines().count(entry), 1);
    }
    // A dropped line does not stop the next one from being written.
    logger->LogMsg(QStringLiteral("after"), ilRoot);
    EXPECT_EQ(entries(normalFile).last(), stamp + QStringLiteral("after"));
}

TEST_F(LinesTest, BatchModeKeepsTheFileOpenOverABatchOfLines)
{
    logger->SetFileUpdateInBatches(true);
    logger->SetFileUpdateBatchSize(3);
    logger->LogMsg(QStringLiteral("line 0"), ilRoot); // makes the files; opens the first batch

    QMap<TextFile::Operation, int> operations;
    TextFile::setFaultHook([&](TextFile::Operation operation, const QString&) {
        ++operations[operation];
        return 0;
    });
    for (int i = 1; i <= 6; ++i)
        logger->LogMsg(QStringLiteral("line %1").arg(i), ilRoot);
    // Lines 1 and 2 end the first batch; 3 to 5 are the second; 6 opens a third.
    EXPECT_EQ(operations.value(TextFile::Operation::Writeln), 6);
    // Append 2 and Close 2: batches two and three are opened under the hook, and batches one and
    // two are closed.
    EXPECT_EQ(operations.value(TextFile::Operation::Append), 2);
    EXPECT_EQ(operations.value(TextFile::Operation::Close), 2);

    // A change of folder closes the open file.
    logger->SetFilePath(testing_support::makeTempDir());
    EXPECT_EQ(operations.value(TextFile::Operation::Close), 3);

    // So does the end of the logger, also when batch mode was switched off meanwhile.
    logger->LogMsg(QStringLiteral("elsewhere"), ilRoot);
    // Switching batch mode off does not close the file just opened in the new folder.
    logger->SetFileUpdateInBatches(false);
    const int closes = operations.value(TextFile::Operation::Close);
    logger.reset();
    EXPECT_EQ(operations.value(TextFile::Operation::Close), closes + 1);
    TextFile::setFaultHook({});

    QStringList expected;
    for (int i = 0; i <= 6; ++i)
        expected << stamp + QStringLiteral("line %1").arg(i);
    // These entries come from the first folder's normal file, which holds all seven lines;
    // "elsewhere" went to the other folder.
    EXPECT_EQ(entries(normalFile), expected);
}

TEST_F(LinesTest, FailureOfOneKindKeepsTheEntriesWrittenBefore)
{
    // With a size limit of 1, the 2,048 bytes appended below leave the error file over its limit.
    logger->SetMaxAllowableFileSize(1);
    logger->LogMsg(QStringLiteral("start"), ilRoot);
    // The error file is full, and the name it would take when it stops being current is in
    // use: its rotation fails.
    write(QStringLiteral("CwHn_240315142530_Fri_15Mar2024_Error.Log"), "older\r\n");
    QFile error(folder + errorFile);
    ASSERT_TRUE(error.open(QIODevice::Append));
    error.write(QByteArray(2048, 'x'));
    error.close();
    advanceSeconds(1);

    // The failure surfaces as logging::Error, yet the normal file still got the line, stamped
    // 14:25:31.
    EXPECT_THROW(logger->LogErrorMsg(QStringLiteral("Disk full"), ilRoot), logging::Error);
    EXPECT_EQ(lines(normalFile).last(), QStringLiteral("[Fri 15Mar2024 14:25:31] <Error>: Disk full"));
    // The failed error entry is neither counted nor shown in the error view.
    EXPECT_EQ(logger->GetMsgCount(QStringLiteral("E")), 0);
    EXPECT_TRUE(errorView.lines().isEmpty());
}

} // namespace
