// The single-file (memory) log: names by suffix, its own search patterns, its one message type
// and the counts block.
#include "logging_fixture.h"

#include "logging/log_views.h"
#include "logging/logger_error.h"
#include "logging/single_file_logger.h"
#include "logging/tz_logger.h"

#include <memory>

namespace {

// The name of the first file this logger makes, with the default suffix MemoryInfo; its time part
// matches the stamp the logged lines carry.
const QString memoryFile = QStringLiteral("CwHn_Current_240315142530_Fri_15Mar2024_MemoryInfo.Log");
// Forty-three underscores. This logger ends its title with this rule and also uses it to frame the
// counts block.
const QString rule = QString(43, QLatin1Char('_'));
// The indent in front of every line of the counts block after its opening rule.
const QString blanks27 = QString(27, QLatin1Char(' '));

class SingleFileLoggerTest : public LoggingFixture {
protected:
    // The defaults (1024 KB, 100 files) keep each short test in its single first file. Tests that
    // need rotation pass small limits themselves.
    std::unique_ptr<TzSingleFileLogger> makeLogger(const QString& suffix = QStringLiteral("MemoryInfo"),
                                                   qint32 sizeKb = 1024, qint32 count = 100)
    {
        auto logger = std::make_unique<TzSingleFileLogger>();
        logger->SetFileNameSuffix(suffix);
        configure(*logger, sizeKb, count);
        return logger;
    }

    // This logger's title is the fixture's title lines with the last one replaced by the
    // underscore rule.
    static QStringList framedTitle()
    {
        QStringList title = titleLines();
        title.last() = rule;
        return title;
    }
};

TEST_F(SingleFileLoggerTest, AskingForTheNameMakesTheFirstFileWithItsTitle)
{
    auto logger = makeLogger();
    // Making the logger writes nothing to disk.
    EXPECT_TRUE(files().isEmpty());
    // Only asking for the name creates the file and writes its title into it.
    EXPECT_EQ(logger->FullFileName(), folder + memoryFile);
    EXPECT_EQ(files(), QStringList{memoryFile});
    EXPECT_EQ(lines(memoryFile), framedTitle());

    // A root-level line gets the full date-and-time stamp and goes straight after the title.
    logger->LogMsg(QStringLiteral("x"), ilRoot);
    EXPECT_EQ(lines(memoryFile), framedTitle() << QStringLiteral("[Fri 15Mar2024 14:25:30] x"));
}

TEST_F(SingleFileLoggerTest, FirstLineMakesOnlyItsOwnFileAndShowsItInTheLabel)
{
    auto logger = makeLogger();
    logging::StringFileNameLabel label;
    logging::StringListLogView view;
    // The label and view are attached before the first line is logged, so the file creation that
    // line causes reaches both.
    logger->SetFileNameLabel(&label);
    logger->SetLogView(&view);
    logger->LogMsg(QStringLiteral("x"), ilRoot);
    // The single-file logger makes only its own suffix's file.
    EXPECT_EQ(files(), QStringList{memoryFile});
    EXPECT_EQ(label.caption(), folder + memoryFile);
    EXPECT_EQ(view.lines(), QStringList{QStringLiteral("[Fri 15Mar2024 14:25:30] x")});
}

TEST_F(SingleFileLoggerTest, ProcessMessagesAreTypedAndCounted)
{
    auto logger = makeLogger();
    // Only process messages get the type tag and raise MsgCount. The plain LogMsg and LogPLainMsg
    // after it do not, so the count is 1.
    logger->LogProcessMsg(QStringLiteral("x"), ilRoot);
    logger->LogMsg(QStringLiteral("x"), ilRoot);
    // At ilOne with stamping off, the text is indented four spaces with no time stamp.
    logger->LogPLainMsg(QStringLiteral("x"), ilOne, false);
    EXPECT_EQ(logger->MsgCount(), 1);
    // mid(8) skips the eight title lines, so only the three logged lines are compared.
    EXPECT_EQ(lines(memoryFile).mid(8),
              QStringList({QStringLiteral("[Fri 15Mar2024 14:25:30] <Processed>: x"),
                           QStringLiteral("[Fri 15Mar2024 14:25:30] x"), QStringLiteral("    x")}));

    logger->SetMsgType(QStringLiteral(" "), QString()); // a blank abbreviation changes nothing
    // The ignored call left the type description as it was.
    EXPECT_EQ(logger->MsgTypeDescr(), QStringLiteral("Processed"));
    try {
        // A blank description throws logging::Error. Its message is the class and method name,
        // then CRLF, then the reason.
        logger->SetMsgType(QStringLiteral("Q"), QStringLiteral("  "));
        FAIL() << "a blank description is refused";
    } catch (const logging::Error& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("TzSingleFileLogger.SetMsgType Error:\r\nBlank Message Type description not allowed"));
    }
}

TEST_F(SingleFileLoggerTest, CountsBlockIsNeverStampedAndLeavesTheStampSettings)
{
    auto logger = makeLogger();
    // Time-only stamping is turned on here so the test can check that LogMsgCounts does not clear
    // it.
    logger->SetStampLinesTimeOnly(true);
    for (int i = 0; i < 12; ++i)
        logger->LogProcessMsg(QStringLiteral("step"), ilRoot);
    logger->LogMsgCounts();

    const QStringList all = lines(memoryFile);
    // The block is the four last lines: a rule, the heading, and the count right-aligned in a
    // 13-character field (11 spaces plus "12"), then an indented rule.
    EXPECT_EQ(all.mid(all.size() - 4),
              QStringList({rule, blanks27 + QStringLiteral("Record Counts: "),
                           blanks27 + QStringLiteral("           12 Processed"), blanks27 + rule}));
    // Both stamp settings read back as they were before the block.
    EXPECT_TRUE(logger->StampLinesWithDataAndTime());
    EXPECT_TRUE(logger->StampLinesTimeOnly());
    // Writing the block does not reset the count.
    EXPECT_EQ(logger->MsgCount(), 12);
}

TEST_F(SingleFileLoggerTest, ItsFilesAndThoseOfTheThreeKindLoggerDoNotMeet)
{
    // 1 KB and one file to keep, so one padded file is enough to force rotation.
    auto single = makeLogger(QStringLiteral("MemoryInfo"), 1, 1);
    TzLogger triple;
    triple.SetFileNamePrefix(QStringLiteral("CwHn"));
    triple.SetFilePath(folder);
    triple.SetMaxAllowableFileSize(1);
    triple.SetMaxFilesToKeep(1);

    single->LogMsg(QStringLiteral("m"), ilRoot);
    triple.LogMsg(QStringLiteral("t"), ilRoot);
    // The memory file plus the three-kind logger's Normal, Error and Warning files.
    ASSERT_EQ(files().size(), 4);

    // The memory file is brought to the 1 KB limit, and the clock moves on so the replacement gets
    // a different name.
    padTo(memoryFile, 1024);
    advanceSeconds(1);
    single->LogMsg(QStringLiteral("m2"), ilRoot);
    // Only the triple's Normal file is padded, so only it rotates on the next line.
    padTo(QStringLiteral("CwHn_Current_240315142530_Fri_15Mar2024_Normal.Log"), 1024);
    advanceSeconds(1);
    triple.LogMsg(QStringLiteral("t2"), ilRoot);

    // Each logger's limit of one removed only its own old file. The Error and Warning files were
    // never padded and keep their first names.
    EXPECT_EQ(files(), QStringList({QStringLiteral("CwHn_Current_240315142530_Fri_15Mar2024_Error.Log"),
                                    QStringLiteral("CwHn_Current_240315142530_Fri_15Mar2024_Warning.Log"),
                                    QStringLiteral("CwHn_Current_240315142531_Fri_15Mar2024_MemoryInfo.Log"),
                                    QStringLiteral("CwHn_Current_240315142532_Fri_15Mar2024_Normal.Log")}));
}

TEST_F(SingleFileLoggerTest, EmptySuffixTakesInEveryLogOfThePrefix)
{
    // As the names are built, an empty suffix makes the pattern CwHn_*.Log: the files of
    // other logs with the prefix count against the limit and the newest is written into.
    const QString old = QStringLiteral("CwHn_240101000000_Mon_01Jan2024_Normal.Log");
    // The newest log of the prefix, the one the empty-suffix logger is expected to write into.
    const QString newest = QStringLiteral("CwHn_Current_240314100000_Thu_14Mar2024_Normal.Log");
    write(old, "old\r\n");
    write(newest, "new\r\n");
    // With a count limit of one, the older Normal file is deleted.
    auto logger = makeLogger(QString(), 1024, 1);
    logger->LogMsg(QStringLiteral("x"), ilRoot);
    // No MemoryInfo file is created; the line is appended to the newest existing log.
    EXPECT_EQ(files(), QStringList{newest});
    EXPECT_EQ(lines(newest).last(), QStringLiteral("[Fri 15Mar2024 14:25:30] x"));
}

TEST_F(SingleFileLoggerTest, RotationWithCountLimitOneLeavesOnlyTheNewFile)
{
    auto logger = makeLogger(QStringLiteral("MemoryInfo"), 1, 1);
    logger->LogMsg(QStringLiteral("a"), ilRoot);
    // 2000 bytes is past the 1 KB limit, so the next line rotates.
    padTo(memoryFile, 2000);
    advanceSeconds(1);
    logger->LogMsg(QStringLiteral("b"), ilRoot);
    // The new file is stamped one second later, after the advanced clock.
    const QString fresh = QStringLiteral("CwHn_Current_240315142531_Fri_15Mar2024_MemoryInfo.Log");
    EXPECT_EQ(files(), QStringList{fresh});
    // The third title line names the previous file without its Current_ part, with a trailing
    // space. With a limit of one, that file is no longer on disk.
    EXPECT_EQ(lines(fresh).at(2),
              QStringLiteral("     Previous File Name: CwHn_240315142530_Fri_15Mar2024_MemoryInfo.Log "));
    EXPECT_EQ(lines(fresh).last(), QStringLiteral("[Fri 15Mar2024 14:25:31] b"));
}

} // namespace
