// XVynEd as a real process: it runs the suite's common start-up before its window, so an
// installation without MAVO.INI ends with the start-up's message and never shows the editor.
#include "tests/fixtures/program_folder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

TEST(XVynEdProcess, MissingMainIniEndsTheProgramWithTheStartUpMessage)
{
    fixtures::ProgramFolder folder;
    folder.write();
    const QString program = folder.installProgram(QStringLiteral(XVYNED_PATH), QStringLiteral("XVynEd"));
    ASSERT_TRUE(QFile::remove(folder.mavoIni()));

    QProcess editor;
    editor.start(program, {});
    ASSERT_TRUE(editor.waitForStarted(20000));
    ASSERT_TRUE(editor.waitForFinished(20000));
    const QString errors = QString::fromUtf8(editor.readAllStandardError());
    EXPECT_TRUE(errors.contains("Run setup to reinstall the program correctly.")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("ini file:" + folder.programDir() + "MAVO.ini")) << errors.toStdString();
    // The start-up writes nothing: no settings file appears.
    EXPECT_FALSE(QFile::exists(folder.mavoIni()));
}

} // namespace
