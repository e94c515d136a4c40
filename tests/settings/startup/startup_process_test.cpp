// The start-up in real programs: the project variables pass between two processes through the
// shared block, and every failed start shows its text and ends the program without touching
// a file.
#include "tests/settings/startup/startup_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include "common/waits.h"
#include "platform/bus/bus.h"

using startuptest::Install;
using startuptest::makeInstall;
using startuptest::snapshot;

namespace {

// Ends each "Unable to locate" box below. The box texts join their parts with \r and are compared
// whole, so this tail must match the program's text exactly.
const QString kRunSetup = QStringLiteral("Run setup to reinstall the program correctly.");

// What a probe printed: its start-up verdict, application window and variables.
struct ProbeOutput {
    // Standard output, one entry per line without its newline. `until` and `finish` both append to
    // this list, so lines read while the probe was held are kept when it is finished.
    QStringList lines;
    QStringList boxes; // texts it showed (the dialog seam logs them when no one can answer)

    // An exact whole-line match, so "GLB BrnID=" is true only when the printed value is empty.
    bool has(const QString& line) const { return lines.contains(line); }
    // "PV <field>=<value>" lines up to `marker` (the start-up's) or after it.
    QMap<QString, QString> variables(bool afterPassed = false) const
    {
        // The lines up to PASSED are the start-up's variables; the lines after it are what the
        // probe handed over. For "PV A=1", "PASSED", "PV A=2": with afterPassed false the result
        // is A=1 and reading stops at PASSED; with it true, A=1 is skipped, reading starts at
        // PASSED, and the result is A=2.
        QMap<QString, QString> values;
        bool inPart = !afterPassed;
        for (const QString& line : lines) {
            if (line == QLatin1String("PASSED")) {
                if (afterPassed) {
                    inPart = true;
                    continue;
                }
                break;
            }
            if (inPart && line.startsWith(QLatin1String("PV "))) {
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                // The field name lies between "PV " and the first '='. For "PV UserId=JSMITH", eq
                // is 9, so the name is "UserId" and the value is "JSMITH". A value may itself
                // contain '=', because only the first one splits.
                values.insert(line.mid(3, eq - 3), line.mid(eq + 1));
            }
        }
        return values;
    }
    QString value(const QString& prefix) const
    {
        for (const QString& line : lines) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        return QStringLiteral("<none>");
    }
};

// Keeps only the stderr lines that carry this program's name as their prefix. Box texts break
// lines with \r, so splitting on \n leaves each box on one line.
QStringList boxTexts(const QByteArray& standardError, const QString& programName)
{
    // One line per box: "<application name>: <text>" (texts break lines with \r only).
    QStringList texts;
    const QString prefix = programName + QStringLiteral(": ");
    for (const QString& line : QString::fromLocal8Bit(standardError).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            texts.append(line.mid(prefix.size()));
    }
    return texts;
}

// A probe started as one of the suite's programs.
class Probe {
public:
    // The given variables override the inherited environment, and the probe runs in the install's
    // root. m_name is the program's file name, which boxTexts needs as the prefix of each box
    // line.
    Probe(const Install& install, const QStringList& arguments, const QMap<QString, QString>& environment = {})
        : m_name(QFileInfo(install.program).fileName())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(install.root);
        m_process.start(install.program, arguments);
        EXPECT_TRUE(m_process.waitForStarted(30000));
    }
    ~Probe()
    {
        // Closing standard input first lets a probe held by MAVO_PROBE_HOLD leave its read loop
        // and end normally. It is killed only if it is still running after 30 s.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // Lines up to and including `marker`, while the probe keeps running.
    ProbeOutput until(const QString& marker)
    {
        // Reads whole lines only; chopped(1) drops the newline. The loop stops once the marker is
        // seen, or after 30 s without output (for example, when the probe has already ended). In
        // that case it returns what it has, and the caller's assertion shows the lines. The result
        // is a copy, so later reads do not change it.
        while (!m_output.lines.contains(marker)) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(30000))
                break;
            while (m_process.canReadLine())
                m_output.lines.append(QString::fromUtf8(m_process.readLine()).chopped(1));
        }
        return m_output;
    }

    ProbeOutput finish(int* exitCode = nullptr)
    {
        // Closing the write channel releases a held probe. The rest of standard output is appended
        // to what `until` already read, and the boxes are parsed only here, from all of standard
        // error.
        m_process.closeWriteChannel();
        EXPECT_TRUE(m_process.waitForFinished(60000));
        m_output.lines +=
            QString::fromUtf8(m_process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        m_output.boxes = boxTexts(m_process.readAllStandardError(), m_name);
        if (exitCode)
            *exitCode = m_process.exitCode();
        return m_output;
    }

private:
    QString m_name;
    QProcess m_process;
    ProbeOutput m_output;
};

TEST(StartUpProcesses, UnchainedStartSharesItsVariablesWithAChainedStart)
{
    // This test process needs its own bus window, because the refresh announcements go to every
    // program, this one included.
    bus::Window* self = bus::applicationWindow();
    ASSERT_NE(self, nullptr);
    // Registering by name gives the same id that the probes use for their announcements.
    const quint16 refresh = bus::registerMessage(QStringLiteral("Orvan Share Memory Data Refreshing."));
    // Announcements that earlier tests of this process left queued are not the writer's: only
    // those sent by the writer's program count, and each must name the writer's window.
    QList<bus::Message> refreshes;
    bus::setMessageHook([&](bus::Window*, const bus::Message& message) {
        if (message.id == refresh)
            refreshes.append(message);
    });
    // Removes the hook even when an ASSERT leaves the test early, so a later test never appends to
    // this dead list.
    const auto unhook = qScopeGuard([] { bus::setMessageHook({}); });

    // The console starts first, unchained; its branch parameter counts only with "/CHAINED".
    // Then, as a chaining program would, it hands a user to XVynEd.
    const Install console = makeInstall(QStringLiteral("MAVO"), true);
    // /BRNID7 without /CHAINED does not count, so the global BrnID stays empty. The BrnID
    // variable, 42, comes from the install's files instead.
    Probe writer(console, {QStringLiteral("/BRNID7")},
                 {{QStringLiteral("MAVO_PROBE_PASS_TO"), QStringLiteral("XVynEd")},
                  {QStringLiteral("MAVO_PROBE_PASS_USER"), QStringLiteral("JSMITH")},
                  {QStringLiteral("MAVO_PROBE_HOLD"), QStringLiteral("1")}});
    // READY means the writer has saved the hand-over and is holding the block open until `finish`
    // closes its standard input.
    const ProbeOutput written = writer.until(QStringLiteral("READY"));
    ASSERT_TRUE(written.has(QStringLiteral("STARTUP ok"))) << written.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(written.has(QStringLiteral("GLB Chained=0")));
    EXPECT_TRUE(written.has(QStringLiteral("GLB BrnID=")));

    const QMap<QString, QString> own = written.variables();
    EXPECT_EQ(own.value(QStringLiteral("Passed")), QStringLiteral("0"));
    EXPECT_EQ(own.value(QStringLiteral("UserId")), QString());
    EXPECT_EQ(own.value(QStringLiteral("ExePath")), console.programDir);
    EXPECT_EQ(own.value(QStringLiteral("DataPath")), console.dataDir);
    EXPECT_EQ(own.value(QStringLiteral("BrnID")), QStringLiteral("42"));
    EXPECT_EQ(own.value(QStringLiteral("Version")), QStringLiteral("2016.003"));
    EXPECT_EQ(own.value(QStringLiteral("UpdateNo")), QStringLiteral("12"));

    // Its writes were announced to every program, this one included, with its window.
    const qint64 writerWindow = written.value(QStringLiteral("APPWIN ")).toLongLong();
    const auto fromWriter = [&] {
        QList<qint64> named;
        for (const bus::Message& message : refreshes) {
            // Only announcements sent from the writer's window are kept. Their lParam must also
            // name that window, which the checks after the wait confirm.
            if (qint64(message.from) == writerWindow)
                named.append(message.lParam);
        }
        return named;
    };
    // Pumps events until the hook has seen two announcements from the writer, or 30 s pass.
    EXPECT_TRUE(waits::pumpUntil([&] { return fromWriter().size() >= 2; }, 30000));
    // Unhooked before reading, so the list stops changing while it is copied.
    bus::setMessageHook({});
    const QList<qint64> refreshedBy = fromWriter();
    EXPECT_EQ(refreshedBy.value(0), writerWindow);
    EXPECT_EQ(refreshedBy.value(1), writerWindow);

    // XVynEd, installed elsewhere, starts chained and takes what was handed over.
    const Install editor = makeInstall(QStringLiteral("XVynEd"), true);
    // The lower-case switch counts, because /CHAINED is matched in any letter case.
    Probe chained(editor, {QStringLiteral("/chained")});
    const ProbeOutput taken = chained.finish();
    ASSERT_TRUE(taken.has(QStringLiteral("STARTUP ok"))) << taken.boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(taken.boxes.isEmpty());
    EXPECT_TRUE(taken.has(QStringLiteral("GLB Chained=1")));
    // The chained program takes its data folder from the block, which is the console's, not the
    // editor's own install.
    EXPECT_TRUE(taken.has(QStringLiteral("GLB GlbLocalDataDir=") + console.dataDir));

    QMap<QString, QString> handed = written.variables(true);
    QMap<QString, QString> received = taken.variables();
    // The probe prints 25 fields after PASSED.
    ASSERT_EQ(handed.size(), 25);
    EXPECT_EQ(handed.value(QStringLiteral("UserId")), QStringLiteral("JSMITH"));
    // ExePath and Passed belong to the reader: ExePath is its own program folder and Passed
    // becomes 1. Every other field must equal what was handed over.
    EXPECT_EQ(received.take(QStringLiteral("ExePath")), editor.programDir);
    EXPECT_EQ(received.take(QStringLiteral("Passed")), QStringLiteral("1"));
    handed.remove(QStringLiteral("ExePath"));
    handed.remove(QStringLiteral("Passed"));
    EXPECT_EQ(received, handed);

    // Releases the held writer and checks that it, too, showed no box.
    const ProbeOutput writerEnd = writer.finish();
    EXPECT_TRUE(writerEnd.boxes.isEmpty());
}

TEST(StartUpProcesses, TheDataMessagesAreRegisteredBeforeTheProgramBody)
{
    // Named after the program's own file: two programs share them only when they share it.
    const Install teamlink = makeInstall(QStringLiteral("Teamlink"), true);
    Probe probe(teamlink, {});
    const ProbeOutput out = probe.finish();
    ASSERT_TRUE(out.has(QStringLiteral("STARTUP ok"))) << out.boxes.join(QLatin1Char('\n')).toStdString();
    for (const char* suffix : {"OpenData", "CloseData", "RefreshData"}) {
        SCOPED_TRACE(suffix);
        // The data messages carry the program's full path followed by the suffix, so programs
        // share them only when they run the same file.
        EXPECT_TRUE(out.has(QStringLiteral("MSG ") + teamlink.program + QLatin1String(suffix)))
            << out.lines.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(out.has(QStringLiteral("MSG KAJ VYN ShowWindow ") + teamlink.program));
}

TEST(StartUpProcesses, ChainedStartWithoutAUsableHandOverShowsWhyAndEnds)
{
    const QString passDataError =
        QStringLiteral("Unable to Pass data between modules\r.. Restart application or/and Windows");
    const struct {
        const char* name;
        QString passTo; // empty: the writer hands over nothing (an unchained start's block)
        QString passUser;
        QStringList chainedArguments;
        std::function<QString(const Install& writer)> message;
    } cases[] = {
        {"blankUser", {}, {}, {QStringLiteral("/CHAINED")}, [&](const Install&) { return passDataError; }},
        {"blockNobodyWrote",
         {},
         {},
         {QStringLiteral("/CHAINED"), QStringLiteral("/BRNID 9")},
         [&](const Install&) { return passDataError; }},
        {"otherProgram",
         QStringLiteral("MAVO"),
         QStringLiteral("JSMITH"),
         {QStringLiteral("/CHAINED")},
         [](const Install& writer) {
             // The block was handed to MAVO while the program starting is XVynEd. The text lists
             // the passed name, this program's name, the passed user and the writer's data folder.
             return QStringLiteral("Program Name error: Unable to Pass data between modules\rPassed Name: MAVO\r"
                                   "Application Name: XVynEd\rPassed User Id: JSMITH\rPassed datapath: ")
                    + writer.dataDir + QStringLiteral("\r.. Restart application or/and Windows");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Install console = makeInstall(QStringLiteral("MAVO"), true);
        QMap<QString, QString> env{{QStringLiteral("MAVO_PROBE_HOLD"), QStringLiteral("1")}};
        if (!c.passTo.isEmpty()) {
            env.insert(QStringLiteral("MAVO_PROBE_PASS_TO"), c.passTo);
            env.insert(QStringLiteral("MAVO_PROBE_PASS_USER"), c.passUser);
        }
        Probe writer(console, {}, env);
        // The writer must be holding the block before the chained program starts, or there would
        // be no block to read.
        ASSERT_TRUE(writer.until(QStringLiteral("READY")).has(QStringLiteral("STARTUP ok")));

        const Install editor = makeInstall(QStringLiteral("XVynEd"), true);
        // The editor's files are snapshotted before the start, so the later comparison shows that
        // a refused start changed nothing on disk.
        const auto before = snapshot(editor.root);
        Probe chained(editor, c.chainedArguments);
        int exitCode = -1;
        const ProbeOutput out = chained.finish(&exitCode);
        EXPECT_TRUE(out.has(QStringLiteral("STARTUP stopped")));
        EXPECT_TRUE(out.has(QStringLiteral("TERMINATED 1")));
        EXPECT_TRUE(out.has(QStringLiteral("ENDED")));
        // The probe returns 3 whenever its start-up stopped, whatever the event loop returned.
        EXPECT_EQ(exitCode, 3);
        EXPECT_EQ(out.boxes, QStringList{c.message(console)});
        EXPECT_EQ(snapshot(editor.root), before);
        // Finishing the writer releases its block before the next case builds a fresh install.
        writer.finish();
    }
}

TEST(StartUpProcesses, EachFailedUnchainedStartShowsItsTextAndTouchesNoFile)
{
    const struct {
        const char* name;
        std::function<void(const Install&)> damage;
        std::function<QStringList(const Install&)> messages;
        // Paths that must appear after the start. Each one is removed from the later snapshot, and
        // then the rest must equal the earlier one.
        QStringList added; // what the start-up may leave behind
    } cases[] = {
        // Without MAVO.INI the settings read before the check name no log folder either: the
        // default one is made and said so, before the missing file is reported.
        {"missingMainIni",
         [](const Install& i) { QFile::remove(i.programDir + QStringLiteral("mavo.ini")); },
         [](const Install& i) {
             return QStringList{
                 QStringLiteral("Log File directory () does not exist, will use the default log file directory."),
                 QStringLiteral("Unable to locate Main\rini file:") + i.programDir + QStringLiteral("MAVO.ini\r")
                     + kRunSetup};
         },
         {QStringLiteral("prog/Logs")}},
        // A settings file that cannot be read says so, and nothing else (no log folder, no data
        // path): its own reason, then the end.
        {"mainIniOver4MB",
         [](const Install& i) {
             const QString path = i.programDir + QStringLiteral("mavo.ini");
             QByteArray bytes = testing_support::readFile(path);
             // A comment line of 4 MiB of 'x' pushes the file past the 4 MB limit while it stays
             // valid settings text.
             bytes += "\r\n;" + QByteArray(4 * 1024 * 1024, 'x') + "\r\n";
             testing_support::writeFile(path, bytes);
         },
         [](const Install& i) {
             return QStringList{QStringLiteral("Unable to read Main\rini file:") + i.programDir
                                + QStringLiteral("mavo.ini\rThe file is larger than 4 MB and is not read.\r.. This "
                                                 "problem must be resolved before using the system !!!")};
         },
         {}},
        {"mainIniAFolder",
         [](const Install& i) {
             QFile::remove(i.programDir + QStringLiteral("mavo.ini"));
             // A folder takes the file's place under the upper-case name, and the box names that
             // path as written.
             QDir(i.programDir).mkdir(QStringLiteral("MAVO.INI"));
         },
         [](const Install& i) {
             return QStringList{QStringLiteral("Unable to read Main\rini file:") + i.programDir
                                + QStringLiteral("MAVO.INI\rIt is not a file.\r.. This problem must be resolved "
                                                 "before using the system !!!")};
         },
         {}},
        {"missingDataPath",
         [](const Install& i) {
             // The [DATA] section is there, but the data path in it is not.
             testing_support::writeFile(i.programDir + QStringLiteral("mavo.ini"),
                                        "[Global]\r\nLogFilePath=" + i.root.toUtf8() + "/logs/\r\n[DATA]\r\n");
         },
         [](const Install& i) {
             return QStringList{
                 QStringLiteral("Unable read System Data Path in\rini file:") + i.programDir
                 + QStringLiteral("MAVO.ini\r.. This problem must be resolved before using the system !!!")};
         },
         {}},
        {"missingTempDeclined",
         [](const Install& i) { QDir(i.programDir).rmdir(QStringLiteral("Temp")); },
         [](const Install& i) {
             // No one answers the question in the probe, and the start stops after showing it.
             return QStringList{QStringLiteral("Cannot Find Temporary Files Directory :") + i.programDir
                                + QStringLiteral("Temp/\r.. Create ?")};
         },
         {}},
        {"missingSystemVariables",
         [](const Install& i) { QFile::remove(i.dataDir + QStringLiteral("mavosys.INI")); },
         [](const Install& i) {
             return QStringList{QStringLiteral("Unable to locate System Variables\rini file:") + i.dataDir
                                + QStringLiteral("MAVOSys.ini\r") + kRunSetup};
         },
         {}},
        {"missingVersion",
         [](const Install& i) { QFile::remove(i.programDir + QStringLiteral("VERSION.ini")); },
         [](const Install& i) {
             return QStringList{QStringLiteral("Unable to locate Version\rini file:") + i.programDir
                                + QStringLiteral("Version.ini\r") + kRunSetup};
         },
         {}},
        {"missingBothSystemFiles",
         [](const Install& i) {
             QFile::remove(i.dataDir + QStringLiteral("mavosys.INI"));
             QFile::remove(i.programDir + QStringLiteral("VERSION.ini"));
         },
         [](const Install& i) {
             // Both missing files are reported, the system variables first, before the program
             // ends.
             return QStringList{QStringLiteral("Unable to locate System Variables\rini file:") + i.dataDir
                                    + QStringLiteral("MAVOSys.ini\r") + kRunSetup,
                                QStringLiteral("Unable to locate Version\rini file:") + i.programDir
                                    + QStringLiteral("Version.ini\r") + kRunSetup};
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Install install = makeInstall(QStringLiteral("Teamlink"), true);
        c.damage(install);
        const auto before = snapshot(install.root);

        Probe probe(install, {});
        int exitCode = -1;
        const ProbeOutput out = probe.finish(&exitCode);
        EXPECT_TRUE(out.has(QStringLiteral("STARTUP stopped"))) << out.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(out.has(QStringLiteral("TERMINATED 1")));
        EXPECT_TRUE(out.has(QStringLiteral("ENDED")));
        EXPECT_EQ(exitCode, 3);
        EXPECT_EQ(out.boxes, c.messages(install));
        // Snapshots are compared after removing the allowed additions; a missing addition fails on
        // its own line.
        auto after = snapshot(install.root);
        for (const QString& path : c.added)
            EXPECT_TRUE(after.remove(path)) << path.toStdString();
        EXPECT_EQ(after, before);
    }
}

} // namespace
