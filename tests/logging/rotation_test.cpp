// File names, rotation by size and count, the current-file marker and the folder of TzLogger.
#include "logging_fixture.h"

#include "logging/log_views.h"
#include "logging/logger_error.h"
#include "logging/tz_logger.h"
#include "platform/paths/paths.h"

#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// The fixture's clock starts at the second of T0, so each advanceSeconds(1) moves the stamp of a
// new file from T0 to T1, then to T2. A stamp reads as yymmddhhmmss followed by the weekday and
// the date.
const QString T0 = QStringLiteral("240315142530_Fri_15Mar2024");
const QString T1 = QStringLiteral("240315142531_Fri_15Mar2024");
const QString T2 = QStringLiteral("240315142532_Fri_15Mar2024");

QString current(const QString& stamp, const QString& kind = QStringLiteral("Normal"))
{
    // The name of a file that still carries the current-file marker, e.g. current(T0) gives
    // "CwHn_Current_240315142530_Fri_15Mar2024_Normal.Log".
    return QStringLiteral("CwHn_Current_") + stamp + QLatin1Char('_') + kind + QStringLiteral(".Log");
}

QString plain(const QString& stamp, const QString& kind = QStringLiteral("Normal"))
{
    // The name a file has once it loses the marker, e.g. plain(T0) gives
    // "CwHn_240315142530_Fri_15Mar2024_Normal.Log".
    return QStringLiteral("CwHn_") + stamp + QLatin1Char('_') + kind + QStringLiteral(".Log");
}

// Keeps the logger's files of one kind, marked or not, in the order of `all`. Names with another
// prefix ("Other_", "CwHnX_") or another extension (".txt") are left out.
QStringList filesOfKind(const QStringList& all, const QString& kind)
{
    QStringList found;
    for (const QString& name : all) {
        if (name.startsWith(QStringLiteral("CwHn_")) && name.endsWith(QLatin1Char('_') + kind + QStringLiteral(".Log")))
            found.append(name);
    }
    return found;
}

class RotationTest : public LoggingFixture {
protected:
    // The defaults match those of a fresh TzLogger: 1024 KB and 100 files. A value of 0 turns that
    // limit off.
    std::unique_ptr<TzLogger> makeLogger(qint32 sizeKb = 1024, qint32 count = 100)
    {
        auto logger = std::make_unique<TzLogger>();
        configure(*logger, sizeKb, count);
        return logger;
    }

    // A logger in the folder "logs" writes "a"; the folder is removed from outside, and the
    // clock moves on a second.
    std::unique_ptr<TzLogger> loggerWhoseFolderGoes(qint32 sizeKb, qint32 count)
    {
        // The folder changes before the logger is made, so both the logger and every path the test
        // builds later use the subfolder. Removing it then leaves the fixture's temporary folder
        // in place.
        folder += QStringLiteral("logs/");
        auto logger = makeLogger(sizeKb, count);
        logger->LogMsg(QStringLiteral("a"), ilRoot);
        // Removes the current files of all three kinds along with the folder.
        EXPECT_TRUE(QDir(folder).removeRecursively());
        advanceSeconds(1);
        return logger;
    }

    // A logger with a size limit of 1 KB: "first", the current file padded to `size` bytes,
    // a second later "second".
    std::unique_ptr<TzLogger> logAfterPadding(qint64 size)
    {
        // With a limit of 1 KB, a file of 1023 bytes still takes lines, and one of 1024 bytes
        // counts as full.
        auto logger = makeLogger(1);
        logger->LogMsg(QStringLiteral("first"), ilRoot);
        padTo(current(T0), size);
        // The second passes first, so a file made for "second" gets the stamp T1 rather than T0.
        advanceSeconds(1);
        logger->LogMsg(QStringLiteral("second"), ilRoot);
        return logger;
    }

    // A logger with a size limit of 1 KB writes "a"; a file of `size` bytes takes the current
    // file's place; a second later the logger writes "b" and "c", and ends.
    void logAroundReplacement(bool batches, qint64 size)
    {
        auto logger = makeLogger(1, 100);
        logger->SetFileUpdateInBatches(batches);
        logger->LogMsg(QStringLiteral("a"), ilRoot);
        const QString replacement = folder + QStringLiteral("replacement");
        // size - 2 bytes of 'r' plus CRLF give exactly `size` bytes. So 100 stays under the 1 KB
        // limit and 1024 reaches it.
        testing_support::writeFile(replacement, QByteArray(size - 2, 'r') + "\r\n");
        // rename puts the other file under the current file's name in one step, while the logger
        // still uses that name.
        ASSERT_EQ(
            ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(folder + current(T0)).constData()),
            0);
        advanceSeconds(1);
        logger->LogMsg(QStringLiteral("b"), ilRoot);
        logger->LogMsg(QStringLiteral("c"), ilRoot);
        // Destroying the logger writes out lines still held for a batch, so both modes can be
        // checked afterwards.
        logger.reset(); // ends a batch
    }

    // Moves the clock on by a second as soon as the program handles events (inside the wait
    // for a free file name).
    void advanceWhileWaiting()
    {
        // The callback runs only when queued events are handled. The logger must handle them while
        // it waits for a free name, or the clock never moves and the wait never ends.
        QTimer::singleShot(0, [this] { advanceSeconds(1); });
    }
};

TEST_F(RotationTest, FirstLineMakesTheFilesOfAllThreeKindsWithExactNames)
{
    auto logger = makeLogger();
    logger->LogMsg(QStringLiteral("hello"), ilRoot);

    // The first line makes one current file of each kind, all with the same stamp.
    EXPECT_EQ(files(),
              QStringList({current(T0, QStringLiteral("Error")), current(T0), current(T0, QStringLiteral("Warning"))}));
    EXPECT_EQ(logger->NormalFullFileName(), folder + current(T0));
    EXPECT_EQ(logger->ErrorFullFileName(), folder + current(T0, QStringLiteral("Error")));
    EXPECT_EQ(logger->GetWarningFullFileName(), folder + current(T0, QStringLiteral("Warning")));
    for (const QString& name : files()) {
        SCOPED_TRACE(name.toStdString());
        // Every new file begins with the same eight title lines.
        EXPECT_EQ(lines(name).mid(0, 8), titleLines());
    }
    EXPECT_EQ(lines(current(T0)).last(), QStringLiteral("[Fri 15Mar2024 14:25:30] hello"));
    // "hello" goes to the normal file only, so the error file holds just its title.
    EXPECT_EQ(lines(current(T0, QStringLiteral("Error"))).size(), 8);
}

TEST_F(RotationTest, FileOneByteUnderTheSizeLimitTakesTheNextLine)
{
    auto logger = logAfterPadding(1023);
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList{current(T0)});
    EXPECT_EQ(lines(current(T0)).last(), QStringLiteral("[Fri 15Mar2024 14:25:31] second"));
}

TEST_F(RotationTest, FileOfExactlyTheSizeLimitIsFull)
{
    // 1024 bytes reach the 1 KB limit, so "second" rotates: the full file is renamed to plain(T0),
    // and current(T1) is made.
    auto logger = logAfterPadding(1024);
    // The full file lost its marker; the new one names it without the marker.
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList({plain(T0), current(T1)}));
    // The new file opens with a five-line block naming the previous file, then the eight title
    // lines, 13 lines in all.
    const QStringList fresh = lines(current(T1));
    EXPECT_EQ(
        fresh.mid(0, 5),
        QStringList(
            {QStringLiteral(" "),
             QStringLiteral("**** Logging continued from previous file due to: Maximum File Size limit reached ****"),
             QStringLiteral("     Previous File Name: ") + plain(T0) + QLatin1Char(' '), QString(86, QLatin1Char('*')),
             QStringLiteral(" ")}));
    EXPECT_EQ(fresh.mid(5, 8), titleLines(QStringLiteral("Fri, 15Mar2024, 02:25:31 PM")));
    EXPECT_EQ(fresh.last(), QStringLiteral("[Fri 15Mar2024 14:25:31] second"));
    // The full file ends with five lines naming the next file, written with "(_Current)" because
    // its name will lose the marker later.
    const QStringList full = lines(plain(T0));
    EXPECT_EQ(full.mid(full.size() - 5),
              QStringList(
                  {QStringLiteral(" "),
                   QStringLiteral(
                       "**** Logging will Continue in a new file - Maximum File Size limit reached for this file****"),
                   QStringLiteral("     Next File Name: CwHn(_Current)_") + T1 + QStringLiteral("_Normal.Log "),
                   QString(92, QLatin1Char('*')), QStringLiteral(" ")}));
    EXPECT_EQ(logger->NormalFullFileName(), folder + current(T1));
}

TEST_F(RotationTest, CountLimitDeletesOnlyTheOldestFilesOfTheKind)
{
    // Five old normal files plus the new one make six against a limit of 3. The three oldest by
    // stamp, January 1 to 3, are deleted.
    const QStringList oldNormal = {
        plain(QStringLiteral("240101000000_Mon_01Jan2024")), plain(QStringLiteral("240102000000_Tue_02Jan2024")),
        plain(QStringLiteral("240103000000_Wed_03Jan2024")), plain(QStringLiteral("240104000000_Thu_04Jan2024")),
        plain(QStringLiteral("240105000000_Fri_05Jan2024"))};
    // None of these is a normal file of the logger, so the normal count limit must leave their
    // bytes alone.
    const QStringList untouched = {plain(QStringLiteral("240101000000_Mon_01Jan2024"), QStringLiteral("Error")),
                                   plain(QStringLiteral("240102000000_Tue_02Jan2024"), QStringLiteral("Error")),
                                   QStringLiteral("Other_240101000000_Mon_01Jan2024_Normal.Log"),
                                   QStringLiteral("CwHnX_240101000000_Mon_01Jan2024_Normal.Log"),
                                   QStringLiteral("CwHn_240101000000_Mon_01Jan2024_Normal.txt")};
    for (const QString& name : oldNormal + untouched)
        write(name, "old\r\n");

    auto logger = makeLogger(1024, 3);
    logger->LogMsg(QStringLiteral("x"), ilRoot);

    // Three normal files remain: the two newest old ones and the new current file.
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList({oldNormal[3], oldNormal[4], current(T0)}));
    for (const QString& name : untouched) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(bytes(name), QByteArray("old\r\n"));
    }
    // Two old error files plus the new one make three, which fits the limit, so none is deleted.
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Error")),
              QStringList({untouched[0], untouched[1], current(T0, QStringLiteral("Error"))}));
}

TEST_F(RotationTest, RotationUnderCountLimitKeepsTheNewFileAmongTheNewest)
{
    struct Case {
        qint32 count;
        QStringList expected;
    };
    // With a count of 1, only the new file remains: both the January file and plain(T0) go. With
    // 2, plain(T0) stays and only the older January file goes.
    for (const Case& c : {Case{1, {current(T1)}}, Case{2, {plain(T0), current(T1)}}}) {
        SCOPED_TRACE(c.count);
        // Each case gets a fresh folder and the clock set back, so its names start again at T0.
        folder = testing_support::makeTempDir() + QLatin1Char('/');
        setClock(2024, 3, 15, 14, 25, 30);
        write(plain(QStringLiteral("240101000000_Mon_01Jan2024")), "old\r\n");
        auto logger = makeLogger(1, c.count);
        logger->LogMsg(QStringLiteral("a"), ilRoot);
        padTo(current(T0), 1024);
        advanceSeconds(1);
        logger->LogMsg(QStringLiteral("b"), ilRoot);
        EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), c.expected);
        EXPECT_EQ(lines(current(T1)).last(), QStringLiteral("[Fri 15Mar2024 14:25:31] b"));
    }
}

TEST_F(RotationTest, CurrentFileRemovedFromOutsideFailsItsNextLineAndTheLineAfterStartsANewFile)
{
    // Runs the same steps once with lines written at once and once in batches.
    for (bool batches : {false, true}) {
        SCOPED_TRACE(batches);
        folder = testing_support::makeTempDir() + QLatin1Char('/');
        setClock(2024, 3, 15, 14, 25, 30);
        auto logger = makeLogger(1024, 100);
        logger->SetFileUpdateInBatches(batches);
        logger->LogMsg(QStringLiteral("a"), ilRoot);
        ASSERT_TRUE(QFile::remove(folder + current(T0)));
        advanceSeconds(1);

        // Under a size limit, the missing current file is reported while its size is checked. Line
        // "b" is lost, and no normal file is made for it.
        EXPECT_EQ(loggingError([&] { logger->LogMsg(QStringLiteral("b"), ilRoot); }),
                  QStringLiteral("TzLogger.MaxAllowableFileSizeExceeded Error:\r\nLog file not found: ") + folder
                      + current(T0));
        EXPECT_TRUE(filesOfKind(files(), QStringLiteral("Normal")).isEmpty());

        // Logging goes on: the next line starts a new file, and later lines follow it.
        logger->LogMsg(QStringLiteral("c"), ilRoot);
        logger->LogMsg(QStringLiteral("d"), ilRoot);
        logger.reset(); // ends a batch
        EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList{current(T1)});
        const QStringList fresh = lines(current(T1));
        EXPECT_EQ(fresh.mid(0, 8), titleLines(QStringLiteral("Fri, 15Mar2024, 02:25:31 PM")));
        EXPECT_EQ(fresh.mid(8), QStringList({QStringLiteral("[Fri 15Mar2024 14:25:31] c"),
                                             QStringLiteral("[Fri 15Mar2024 14:25:31] d")}));
    }
}

TEST_F(RotationTest, LogFolderRemovedFromOutsideUnderASizeLimitFailsOneLineThenLoggingGoesOn)
{
    // A size limit looks for the file: that line fails, and the next starts a new file.
    auto logger = loggerWhoseFolderGoes(1024, 100);

    // Same as a removed file: the size check cannot find the file, so "b" fails.
    EXPECT_EQ(loggingError([&] { logger->LogMsg(QStringLiteral("b"), ilRoot); }),
              QStringLiteral("TzLogger.MaxAllowableFileSizeExceeded Error:\r\nLog file not found: ") + folder
                  + current(T0));
    logger->LogMsg(QStringLiteral("c"), ilRoot);
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList{current(T1)});
    EXPECT_EQ(lines(current(T1)).last(), QStringLiteral("[Fri 15Mar2024 14:25:31] c"));
}

TEST_F(RotationTest, LogFolderRemovedFromOutsideWithoutLimitsIsMadeAgainForTheNextLine)
{
    // With both limits 0, the file's size is never checked.
    auto logger = loggerWhoseFolderGoes(0, 0);

    // "(no error)" is what loggingError returns here, so line "b" raised no error even though its
    // folder was gone.
    EXPECT_EQ(loggingError([&] { logger->LogMsg(QStringLiteral("b"), ilRoot); }), QStringLiteral("(no error)"));
    logger->LogMsg(QStringLiteral("c"), ilRoot);
    // The new file keeps the name current(T0) although the clock is at T1. Without a size limit,
    // the same name is used again.
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList{current(T0)});
    EXPECT_EQ(lines(current(T0)).last(), QStringLiteral("[Fri 15Mar2024 14:25:31] c"));
}

// Another file is put in the current file's place between two lines; its size decides. The
// lines written after it, immediately or in batches, are "b" and "c".
const QStringList kLinesAfterReplacement = {QStringLiteral("[Fri 15Mar2024 14:25:31] b"),
                                            QStringLiteral("[Fri 15Mar2024 14:25:31] c")};

TEST_F(RotationTest, CurrentFileReplacedFromOutsideBySmallFileTakesTheNextLines)
{
    for (bool batches : {false, true}) {
        SCOPED_TRACE(batches ? "batches" : "immediate");
        folder = testing_support::makeTempDir() + QLatin1Char('/');
        setClock(2024, 3, 15, 14, 25, 30);
        logAroundReplacement(batches, 100);
        EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList{current(T0)});
        // The 100-byte file holds one line of 98 'r'. "b" and "c" are appended to it with no
        // title, so the logger writes to whatever file bears the name.
        EXPECT_EQ(lines(current(T0)), QStringList{QString(98, QLatin1Char('r'))} + kLinesAfterReplacement);
    }
}

TEST_F(RotationTest, CurrentFileReplacedFromOutsideByFullFileRotates)
{
    for (bool batches : {false, true}) {
        SCOPED_TRACE(batches ? "batches" : "immediate");
        folder = testing_support::makeTempDir() + QLatin1Char('/');
        setClock(2024, 3, 15, 14, 25, 30);
        // The replacement is full, so "b" rotates it as if the logger had filled it itself.
        logAroundReplacement(batches, 1024);
        EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList({plain(T0), current(T1)}));
        EXPECT_EQ(lines(plain(T0)).first(), QString(1022, QLatin1Char('r')));
        EXPECT_EQ(lines(plain(T0)).mid(2, 1),
                  QStringList{QStringLiteral(
                      "**** Logging will Continue in a new file - Maximum File Size limit reached for this file****")});
        EXPECT_EQ(lines(current(T1)).mid(13), kLinesAfterReplacement);
    }
}

TEST_F(RotationTest, WithoutSizeLimitAVanishedFileIsWrittenAgainUnderItsName)
{
    // Holds with or without a count limit as long as the size limit is 0.
    for (qint32 count : {0, 100}) {
        SCOPED_TRACE(count);
        folder = testing_support::makeTempDir() + QLatin1Char('/');
        auto logger = makeLogger(0, count);
        logger->LogMsg(QStringLiteral("a"), ilRoot);
        ASSERT_TRUE(QFile::remove(folder + current(T0)));
        logger->LogMsg(QStringLiteral("b"), ilRoot);
        // The file is made again with only "b": no title is written a second time, and the stamp
        // stays 14:25:30 because the clock did not move.
        EXPECT_EQ(lines(current(T0)), QStringList{QStringLiteral("[Fri 15Mar2024 14:25:30] b")});
    }
}

TEST_F(RotationTest, NewFileWaitsForANameNoFileHasYet)
{
    // A file of the new file's name without the marker exists already (an earlier run with
    // the clock set back): the new file takes the next second instead, and the old file keeps
    // its contents.
    auto logger = makeLogger(1);
    logger->LogMsg(QStringLiteral("a"), ilRoot);
    padTo(current(T0), 1024);
    advanceSeconds(1);
    // plain(T1) is the name the current file will get when it loses its marker, so T1 cannot be
    // used.
    write(plain(T1), "older\r\n");
    advanceWhileWaiting();

    logger->LogMsg(QStringLiteral("b"), ilRoot);
    // The wait moves on to T2. plain(T0) is the renamed full file, and plain(T1) is left
    // untouched.
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList({plain(T0), plain(T1), current(T2)}));
    EXPECT_EQ(bytes(plain(T1)), QByteArray("older\r\n"));
    EXPECT_EQ(lines(current(T2)).last(), QStringLiteral("[Fri 15Mar2024 14:25:32] b"));
}

TEST_F(RotationTest, SecondFileWithinOneSecondWaitsForTheNextSecond)
{
    auto logger = makeLogger(1);
    logger->LogMsg(QStringLiteral("a"), ilRoot);
    // The clock stays at T0, so the new file would share the full file's stamp.
    padTo(current(T0), 1024);
    advanceWhileWaiting();

    logger->LogMsg(QStringLiteral("b"), ilRoot);
    // The wait gets the next second from advanceWhileWaiting, and the new file is current(T1).
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList({plain(T0), current(T1)}));
}

TEST_F(RotationTest, RenameNeverReplacesAnExistingFile)
{
    auto logger = makeLogger(1);
    logger->LogMsg(QStringLiteral("a"), ilRoot);
    // Putting plain(T0) in place before padding makes the rename of the full file collide.
    write(plain(T0), "older\r\n"); // the name the current file would take
    padTo(current(T0), 1024);
    advanceSeconds(1);

    // The rename fails and is reported with both paths, and the line "lost" is dropped.
    EXPECT_EQ(loggingError([&] { logger->LogMsg(QStringLiteral("lost"), ilRoot); }),
              QStringLiteral("TzLogger.RenameOldCurrentFile Error:\r\n unable to rename file from : ") + folder
                  + current(T0) + QStringLiteral(" to :") + folder + plain(T0));
    EXPECT_EQ(bytes(plain(T0)), QByteArray("older\r\n"));
    // Both files keep their names and contents, yet current(T1) is still made.
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList({plain(T0), current(T0), current(T1)}));
    EXPECT_FALSE(lines(current(T1)).join(QLatin1Char('\n')).contains(QStringLiteral("lost")));

    // The next line goes to the new file.
    logger->LogMsg(QStringLiteral("next"), ilRoot);
    EXPECT_EQ(lines(current(T1)).last(), QStringLiteral("[Fri 15Mar2024 14:25:31] next"));
}

TEST_F(RotationTest, LimitsOutOfRangeAreClampedNeverTurnedIntoNoLimit)
{
    struct Case {
        qint32 value;
        qint32 files;
        qint32 size;
    };
    // The file count is held to 1..512 and the size to 1..10240 KB, and only 0 keeps its meaning
    // of no limit. For example, -1 gives 1 and 1, 513 gives 512 files and 513 KB, and INT_MAX
    // gives 512 and 10240.
    const Case cases[] = {{513, 512, 513},     {-1, 1, 1},          {512, 512, 512}, {0, 0, 0},
                          {10240, 512, 10240}, {10241, 512, 10240}, {-5, 1, 1},      {2147483647, 512, 10240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto logger = makeLogger();
        logger->SetMaxFilesToKeep(c.value);
        logger->SetMaxAllowableFileSize(c.value);
        EXPECT_EQ(logger->MaxFilesToKeep(), c.files);
        EXPECT_EQ(logger->MaxAllowableFileSize(), c.size);
    }
    // A logger that was never configured keeps 100 files and 1024 KB.
    TzLogger fresh;
    EXPECT_EQ(fresh.MaxFilesToKeep(), 100);
    EXPECT_EQ(fresh.MaxAllowableFileSize(), 1024);
}

TEST_F(RotationTest, FolderGivenAgainInAnotherSpellingKeepsTheState)
{
    auto logger = makeLogger();
    // A missing final '/' is added back, so the path compares equal to folder.
    logger->SetFilePath(folder.chopped(1)); // without the final '/': the same folder
    EXPECT_EQ(logger->FilePath(), folder);
    logger->LogMsg(QStringLiteral("a"), ilRoot);

    advanceSeconds(5);
    // Surrounding spaces and a final backslash also name the same folder. So the state is kept:
    // there are still three files, and "b" goes into current(T0) though five seconds have passed.
    logger->SetFilePath(QStringLiteral("  ") + folder + QStringLiteral("  "));
    logger->SetFilePath(folder.chopped(1) + QLatin1Char('\\'));
    logger->LogMsg(QStringLiteral("b"), ilRoot);
    EXPECT_EQ(files().size(), 3);
    EXPECT_EQ(lines(current(T0)).last(), QStringLiteral("[Fri 15Mar2024 14:25:35] b"));

    // Another folder starts over there (made at once); the old files stay as they are.
    const QString other = testing_support::makeTempDir() + QStringLiteral("/sub/logs");
    // The new folder, with missing parents, is made as soon as it is set, not when the first line
    // is written.
    logger->SetFilePath(other);
    EXPECT_TRUE(QDir(other).exists());
    logger->LogMsg(QStringLiteral("c"), ilRoot);
    EXPECT_EQ(QDir(other).entryList(QDir::Files).size(), 3);
    // The old folder's three files stay as they are, and its normal file still ends with "b".
    EXPECT_EQ(files().size(), 3);
    EXPECT_EQ(lines(current(T0)).last(), QStringLiteral("[Fri 15Mar2024 14:25:35] b"));
}

TEST_F(RotationTest, NewObjectMakesTheLogsFolderOfTheProgram)
{
    // The constructor alone sets the folder and creates it.
    TzLogger logger;
    EXPECT_EQ(logger.FilePath(), paths::programDir() + QStringLiteral("Logs/"));
    EXPECT_TRUE(QDir(logger.FilePath()).exists());
}

TEST_F(RotationTest, WithoutLimitsEveryObjectStartsNewFilesAndRenamesNothing)
{
    // Each temporary logger is destroyed at the end of its statement, before the clock moves.
    makeLogger(0, 0)->LogMsg(QStringLiteral("a"), ilRoot);
    advanceSeconds(1);
    makeLogger(0, 0)->LogMsg(QStringLiteral("b"), ilRoot);
    // Without limits, the second object does not take over the first file, and the first keeps its
    // marker.
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList({current(T0), current(T1)}));
}

TEST_F(RotationTest, WithLimitsARestartContinuesTheCurrentFileAfterANewTitle)
{
    makeLogger()->LogMsg(QStringLiteral("a"), ilRoot);
    advanceSeconds(60);
    // A new object under limits takes over the marked file instead of starting its own.
    makeLogger()->LogMsg(QStringLiteral("b"), ilRoot);

    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")), QStringList{current(T0)});
    const QStringList all = lines(current(T0));
    // The file holds two titles, one from each object.
    EXPECT_EQ(all.count(QStringLiteral("Log Session Start Information:")), 2);
    // The last nine lines are the second title, stamped with the restart time of 14:26:30,
    // followed by "b".
    EXPECT_EQ(all.mid(all.size() - 9), titleLines(QStringLiteral("Fri, 15Mar2024, 02:26:30 PM"))
                                           << QStringLiteral("[Fri 15Mar2024 14:26:30] b"));
}

TEST_F(RotationTest, NewestFileWithoutTheMarkerStartsANewFileWithoutContinuation)
{
    // The newest normal file here has no marker, so nothing is continued.
    write(plain(QStringLiteral("240314100000_Thu_14Mar2024")), "old\r\n");
    makeLogger()->LogMsg(QStringLiteral("a"), ilRoot);
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")),
              QStringList({plain(QStringLiteral("240314100000_Thu_14Mar2024")), current(T0)}));
    // The new file starts with the title, whose first line is 43 underscores, not with the
    // continuation block.
    EXPECT_EQ(lines(current(T0)).first(), QString(43, QLatin1Char('_')));
    EXPECT_EQ(bytes(plain(QStringLiteral("240314100000_Thu_14Mar2024"))), QByteArray("old\r\n"));
}

TEST_F(RotationTest, LeftoverCurrentFilesLoseTheirMarkerAtTheNextRotation)
{
    // An earlier run without limits left two current files.
    write(current(QStringLiteral("240314100000_Thu_14Mar2024")), "older\r\n");
    write(current(QStringLiteral("240314110000_Thu_14Mar2024")), "old\r\n");
    auto logger = makeLogger(1);
    // The newer leftover is padded to 1024 bytes, so the first line finds it full and rotates.
    padTo(current(QStringLiteral("240314110000_Thu_14Mar2024")), 1024);
    logger->LogMsg(QStringLiteral("a"), ilRoot);

    // Both leftovers end without the marker, and only the new file keeps it.
    EXPECT_EQ(filesOfKind(files(), QStringLiteral("Normal")),
              QStringList({plain(QStringLiteral("240314100000_Thu_14Mar2024")),
                           plain(QStringLiteral("240314110000_Thu_14Mar2024")), current(T0)}));
}

TEST_F(RotationTest, FailedChoiceReportsTheErrorAndEnds)
{
    // A regular file named "blocker" sits where a folder would have to be made, so "blocker/logs"
    // can never be created.
    const QString blocker = testing_support::makeTempDir() + QStringLiteral("/blocker");
    testing_support::writeFile(blocker, "not a folder");
    auto logger = makeLogger();
    logging::StringFileNameLabel label;
    logger->SetNormalFileNameLabel(&label);
    logger->SetFilePath(blocker + QStringLiteral("/logs"));

    // Two attempts show that a failed choice of file does not stop the next line from trying, and
    // from failing, the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString error = loggingError([&] { logger->LogMsg(QStringLiteral("a"), ilRoot); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("TzLogger.CreateNewFile Error:\r\nLog file not found: ") + blocker
                                     + QStringLiteral("/logs/CwHn_Current_")))
            << error.toStdString();
    }
    // The label still received the chosen normal file name, even though the file was never made.
    EXPECT_TRUE(label.caption().endsWith(QStringLiteral("_Normal.Log")));
}

TEST_F(RotationTest, KindOutsideTheFileSetRaisesItsError)
{
    auto logger = makeLogger();
    try {
        // A kind of 3 lies outside the logger's set of three kinds, so the lookup throws instead
        // of returning a name.
        logger->GetFullFileName(TFileKind(3));
        FAIL() << "kind 3 does not exist";
    } catch (const TzFileSetError& error) {
        // The message separates its parts with a bare '\r', not "\r\n" as in the logging errors
        // above.
        EXPECT_EQ(error.message(), QStringLiteral("(TFileSet) Error:\rIndex out of bounds :3\rin rtn: GetFileSetRec"));
    }
    // The failed lookup creates no files.
    EXPECT_TRUE(files().isEmpty());
}

} // namespace
