// The splash window's gauge and the step count it stores in the development mode.
#include "console/splash.h"
#include "platform/ini/ini.h"
#include "settings/glb/files.h"
#include "settings/startup.h"
#include "tests/console/console_fixture.h"

#include <QDir>
#include <QProgressBar>

namespace {

// Points MainIniFileName at MAVO.ini in GlbExePath before each test. It also saves the global
// InDevelopment flag and puts it back, because several tests switch it.
class SplashTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        MainIniFileName = GlbExePath + QStringLiteral("MAVO.ini");
        m_savedDevelopment = InDevelopment;
    }
    void TearDown() override { InDevelopment = m_savedDevelopment; }

    void writeIni(const QByteArray& text) { testing_support::writeFile(MainIniFileName, text); }

    bool m_savedDevelopment = false;
};

TEST_F(SplashTest, GaugeScaleComesFromTheProgramsSection)
{
    // The section header is built from gaugeSection(), so these files always match the section the
    // splash reads; the lines end in CRLF.
    const QByteArray section = "[" + TSplashForm::gaugeSection().toUtf8() + "]\r\n";
    struct Case {
        const char* what;
        QByteArray ini;
        int maximum;
    };
    // The scale falls back to 100 when the file, the key or the program's section is missing, or
    // when the stored step is zero or negative. Only a positive value in the program's own section
    // sets the maximum.
    const Case cases[] = {
        {"no file", QByteArray(), 100},
        {"no key", "[Global]\r\nIDHandle=1\r\n", 100},
        {"zero", section + "LoadResource_GaugeStep=0\r\n", 100},
        {"below zero", section + "LoadResource_GaugeStep=-7\r\n", 100},
        {"fifty", section + "LoadResource_GaugeStep=50\r\n", 50},
        {"another program's section", "[Other]\r\nLoadResource_GaugeStep=50\r\n", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file each round keeps one case's ini from leaking into the next.
        QFile::remove(MainIniFileName);
        if (!c.ini.isEmpty())
            writeIni(c.ini);
        // Building the form alone sets up the gauge, and GaugeStep starts at 0 before any step
        // runs.
        TSplashForm splash;
        EXPECT_EQ(splash.IniGauge->minimum(), 0);
        EXPECT_EQ(splash.IniGauge->maximum(), c.maximum);
        EXPECT_EQ(splash.IniGauge->value(), 0);
        EXPECT_EQ(splash.GaugeStep, 0);
    }
}

TEST_F(SplashTest, TheStepsFillTheGaugeAndOutsideDevelopmentNothingIsWritten)
{
    InDevelopment = false;
    writeIni("[Global]\r\nIDHandle=1\r\n");
    const QByteArray before = testing_support::readFile(MainIniFileName);
    {
        TSplashForm splash;
        splash.show();
        // FormActivate runs the load steps: 101 are counted and the gauge ends at its maximum.
        splash.FormActivate();
        EXPECT_EQ(splash.GaugeStep, 101);
        EXPECT_EQ(splash.IniGauge->value(), splash.IniGauge->maximum());
        splash.close();
    }
    // Outside development, closing must leave the settings file byte for byte as it was.
    EXPECT_EQ(testing_support::readFile(MainIniFileName), before);
}

TEST_F(SplashTest, InDevelopmentClosingStoresTheStepsTaken)
{
    InDevelopment = true;
    writeIni("[Global]\r\nIDHandle=1\r\n");
    TSplashForm splash;
    splash.show();
    splash.FormActivate();
    splash.close();
    // In development, closing stores 101 under LoadResource_GaugeStep and keeps the existing
    // Global key. It also leaves the file unreadable to group and others.
    const ini::IniFile file(MainIniFileName);
    EXPECT_EQ(file.readInteger(TSplashForm::gaugeSection(), QStringLiteral("LoadResource_GaugeStep")), 101);
    EXPECT_EQ(file.readString(QStringLiteral("Global"), QStringLiteral("IDHandle")), QStringLiteral("1"));
    EXPECT_EQ(QFile::permissions(MainIniFileName) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The next start reads the stored scale.
    TSplashForm next;
    EXPECT_EQ(next.IniGauge->maximum(), 101);
}

TEST_F(SplashTest, TheGaugeUsesTheOneSettingsFileWhateverTheCaseOfItsName)
{
    // The settings writer names the file "MAVO.INI", the splash "MAVO.ini": one file either way.
    InDevelopment = true;
    // The file is written under the upper-case name, while the fixture's MainIniFileName says
    // "MAVO.ini".
    const QString upper = GlbExePath + QStringLiteral("MAVO.INI");
    testing_support::writeFile(upper, "[Global]\r\nIDHandle=1\r\n[" + TSplashForm::gaugeSection().toUtf8()
                                          + "]\r\nLoadResource_GaugeStep=60\r\n");
    {
        TSplashForm splash;
        EXPECT_EQ(splash.IniGauge->maximum(), 60);
        splash.show();
        splash.FormActivate();
        splash.close();
    }
    // The name filter lists a single file, still called "MAVO.INI", so no second file was created.
    // That file holds the new step count.
    EXPECT_EQ(QDir(GlbExePath).entryList({QStringLiteral("mavo.ini")}, QDir::Files), QStringList{"MAVO.INI"});
    EXPECT_EQ(ini::IniFile(upper).readInteger(TSplashForm::gaugeSection(), QStringLiteral("LoadResource_GaugeStep")),
              101);
}

} // namespace
