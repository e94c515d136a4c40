// Test entry point: a private runtime and config folder, offscreen windows, then GoogleTest.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#ifdef SUITE_TEST_GUI
#include "platform/ui/widget_presenter.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // Tests never touch the user's real bus, registry or settings. A test that starts
    // other processes hands this environment on, so they all meet on the same bus.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mavo-env-XXXXXX"));
    if (qEnvironmentVariableIsEmpty("MAVO_TEST_KEEP_ENV"))
        testing_support::usePrivateFolders(home.path());

    TestApplication app(argc, argv);
#ifdef SUITE_TEST_GUI
    ui::installWidgetPresenter();
#endif
    return RUN_ALL_TESTS();
}
