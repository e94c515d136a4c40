// The cursor while the start-up's boxes are up: the start-up works under the hourglass, but the
// unchained start shows its boxes with the normal cursor, and nothing is left changed after it.
#include "settings/startup.h"
#include "tests/settings/startup/startup_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "platform/ui/ui.h"

using startuptest::Install;
using startuptest::makeInstall;

namespace {

// The override cursor in force, or the arrow when none is.
Qt::CursorShape cursorNow()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

TEST(StartUpCursor, UnchainedStartShowsItsBoxesWithTheNormalCursor)
{
    const QString logFolderBox =
        QStringLiteral("Log File directory () does not exist, will use the default log file directory.");
    const struct {
        const char* name;
        std::function<void(const Install&)> damage;
        QList<std::pair<QString, Qt::CursorShape>> boxes; // text prefix and the cursor while it is up
    } cases[] = {
        // The settings are read under the hourglass; the missing file is then reported.
        {"missingMainIni",
         [](const Install& i) { QFile::remove(i.programDir + QStringLiteral("mavo.ini")); },
         {{logFolderBox, Qt::WaitCursor}, {QStringLiteral("Unable to locate Main\r"), Qt::ArrowCursor}}},
        {"missingDataPath",
         [](const Install& i) {
             testing_support::writeFile(i.programDir + QStringLiteral("mavo.ini"),
                                        "[Global]\r\nLogFilePath=" + i.root.toUtf8() + "/logs/\r\n");
         },
         {{QStringLiteral("Unable read System Data Path in\r"), Qt::ArrowCursor}}},
        {"missingSystemFiles",
         [](const Install& i) {
             QFile::remove(i.dataDir + QStringLiteral("mavosys.INI"));
             QFile::remove(i.programDir + QStringLiteral("VERSION.ini"));
         },
         {{QStringLiteral("Unable to locate System Variables\r"), Qt::ArrowCursor},
          {QStringLiteral("Unable to locate Version\r"), Qt::ArrowCursor}}},
        {"missingTempDeclined",
         [](const Install& i) { QDir(i.programDir).rmdir(QStringLiteral("Temp")); },
         {{QStringLiteral("Cannot Find Temporary Files Directory :"), Qt::ArrowCursor}}},
    };
    int terminations = 0;
    settings::setTerminateHook([&terminations] { ++terminations; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Install install = makeInstall(QStringLiteral("Teamlink"), false);
        c.damage(install);

        QList<std::pair<QString, Qt::CursorShape>> seen;
        ui::Script script;
        script.setFallback([&seen](const ui::Request& request) {
            seen.append({request.text, cursorNow()});
            return (request.buttons & ui::No) ? ui::No : ui::defaultAnswer(request); // the Temp folder is declined
        });
        settings::StartUpContext context;
        context.programPath = install.program;
        context.arguments = QStringList{install.program};
        terminations = 0;
        EXPECT_FALSE(settings::commonStartUpWith(context));
        EXPECT_GE(terminations, 1);

        ASSERT_EQ(seen.size(), c.boxes.size());
        for (qsizetype i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(seen[i].first.toStdString());
            EXPECT_TRUE(seen[i].first.startsWith(c.boxes[i].first));
            EXPECT_EQ(seen[i].second, c.boxes[i].second);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the start-up leaves the cursor as it found it";
        settings::commonShutDown();
    }
    settings::setTerminateHook({});
}

} // namespace
