#include "common/ini_access.h"
#include "common/strings.h"
#include "console/config_dialog.h"
#include "console/settings_writer.h"
#include "console/spin_edit.h"
#include "console/time_field.h"
#include "console/time_picker.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/glb/host_files.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/global_settings.h"
#include "settings/scrambled_password.h"
#include "settings/settings_table.h"
#include "tests/console/console_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

class ConfigDialog : public ConsoleFixture {
protected:
    void TearDown() override { TfrmMvynCfg::setFolderPicker({}); }

    // A dialog shown on the settings of `mavoIni` (read as at start-up).
    std::unique_ptr<TfrmMvynCfg> open(const QByteArray& mavoIni)
    {
        writeFile(MainIniName, mavoIni);
        ReadIniToGlb();
        auto dialog = std::make_unique<TfrmMvynCfg>();
        dialog->show();
        return dialog;
    }

    template <typename T> static T* find(const TfrmMvynCfg& dialog, const char* name)
    {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QByteArray basicIni() const
    {
        return "[Global]\r\nLogFilePath=" + logs.toUtf8()
               + "\r\n[Database Setup]\r\nFirstCompanyDBPath=" + host.toUtf8() + "/\r\n";
    }
};

} // namespace

TEST_F(ConfigDialog, SavingWithoutChangesKeepsTheFileButForTheAlwaysWrittenKeys)
{
    QByteArray before = keptMavoIni(logs, host);
    before.replace("IsAltDatabaseEnabled=0", "IsAltDatabaseEnabled=1");
    auto dialog = open(before);
    EXPECT_EQ(find<QTabWidget>(*dialog, "PageControl")->currentIndex(), 0);
    EXPECT_FALSE(GlbIsAltDatabaseEnabled); // opening clears it in memory

    dialog->Save();

    QByteArray expected = before;
    expected.replace("IsAltDatabaseEnabled=1", "IsAltDatabaseEnabled=0");
    expected.replace("NuvActyHandlerReStartTime=3:05", "NuvActyHandlerReStartTime=03:05");
    expected.replace("EmpSyncReStartTime=23:59:30", "EmpSyncReStartTime=23:59");
    EXPECT_EQ(readFile(MainIniName), expected);
    EXPECT_FALSE(QFileInfo::exists(host + QStringLiteral("/MavoTestSetup.ini")));
    EXPECT_TRUE(dialogs.requests().isEmpty());
    auto* notice = find<QLabel>(*dialog, "asmSaveSucess");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("Saved Successfully!!")));
}

namespace {

enum class Kind { Spin, Check, Time, Text };

struct ControlCase {
    const char* control;
    Kind kind;
    QString typed; // number field or line text ("%1": the test's folder); "1"/"0" for a box; "hh:mm" for a time
    const char* section;
    const char* key;
    QString stored; // "%1": the test's folder
    bool inTestFile = false;
};

void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.control << " \"" << c.typed.toStdString() << "\"";
}

class ControlKeys : public ConfigDialog, public ::testing::WithParamInterface<ControlCase> {};

} // namespace

TEST_P(ControlKeys, EachControlWritesItsOwnKey)
{
    const ControlCase& c = GetParam();
    writeFile(host + QStringLiteral("/MavoTestSetup.ini"), "[TestData]\r\nTestSiteId=9\r\n");
    auto dialog = open(basicIni() + "[Nuv Integration]\r\nNotIntegrated=0\r\n");
    const QByteArray before = readFile(MainIniName);

    switch (c.kind) {
    case Kind::Spin:
        find<console::SpinEdit>(*dialog, c.control)->setText(c.typed);
        break;
    case Kind::Check:
        find<QCheckBox>(*dialog, c.control)->setChecked(c.typed == QLatin1String("1"));
        break;
    case Kind::Time:
        find<console::TimeField>(*dialog, c.control)->setTime(QTime::fromString(c.typed, QStringLiteral("hh:mm")));
        break;
    case Kind::Text:
        find<QLineEdit>(*dialog, c.control)->setText(QString(c.typed).replace(QStringLiteral("%1"), root));
        break;
    }
    dialog->Save();

    const QString file = c.inTestFile ? host + QStringLiteral("/MavoTestSetup.ini") : MainIniName;
    EXPECT_EQ(GetIniStr(file, QString::fromLatin1(c.section), QString::fromLatin1(c.key)),
              QString(c.stored).replace(QStringLiteral("%1"), root));

    // Saving again without a change writes nothing new.
    const QByteArray after = readFile(MainIniName);
    dialog->Save();
    EXPECT_EQ(readFile(MainIniName), after);
    EXPECT_NE(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Console, ControlKeys,
    ::testing::Values(ControlCase{"edtUlexWebHandlerIdleMins", Kind::Spin, QStringLiteral("7"), "Global",
                                  "UlexWebIdlTime", QStringLiteral("7")},
                      ControlCase{"edtNuvActyHandlerIdleMins", Kind::Spin, QStringLiteral("1"), "Global", "IdlTime",
                                  QStringLiteral("1")},
                      ControlCase{"edtEmpSyncIdleMins", Kind::Spin, QStringLiteral("10"), "Global", "EmpSyncIdlTime",
                                  QStringLiteral("10")},
                      ControlCase{"edtEmpSyncIdleMins", Kind::Spin, QStringLiteral("2147483647"), "Global",
                                  "EmpSyncIdlTime", QStringLiteral("2147483647")},
                      ControlCase{"edUlHnMemLogRestartLimit", Kind::Spin, QStringLiteral("3"), "Setup",
                                  "UlHnMemLogRestartLimit", QStringLiteral("3")},
                      ControlCase{"edAvHnMemLogRestartLimit", Kind::Spin, QStringLiteral(" 8 "), "Setup",
                                  "AvHnMemLogRestartLimit", QStringLiteral("8")},
                      ControlCase{"edCwHnMemLogRestartLimit", Kind::Spin, QStringLiteral("+12"), "Setup",
                                  "CwHnMemLogRestartLimit", QStringLiteral("12")},
                      ControlCase{"cbxUlexWebHandlerReStart", Kind::Check, QStringLiteral("1"), "Setup",
                                  "UlexWebHandlerReStart", QStringLiteral("1")},
                      ControlCase{"opfUlexWebHandlerReStartTime", Kind::Time, QStringLiteral("14:05"), "Setup",
                                  "UlexWebHandlerReStartTime", QStringLiteral("14:05")},
                      ControlCase{"cbxNuvActyHandlerReStart", Kind::Check, QStringLiteral("1"), "Setup",
                                  "NuvActyHandlerReStart", QStringLiteral("1")},
                      ControlCase{"opfNuvActyHandlerReStartTime", Kind::Time, QStringLiteral("00:01"), "Setup",
                                  "NuvActyHandlerReStartTime", QStringLiteral("00:01")},
                      ControlCase{"cbxEmpSyncReStart", Kind::Check, QStringLiteral("1"), "Setup", "EmpSyncReStart",
                                  QStringLiteral("1")},
                      ControlCase{"opfEmpSyncReStartTime", Kind::Time, QStringLiteral("23:59"), "Setup",
                                  "EmpSyncReStartTime", QStringLiteral("23:59")},
                      ControlCase{"cbxUlHnMemLogging", Kind::Check, QStringLiteral("1"), "Setup", "UlHnMemLogging",
                                  QStringLiteral("1")},
                      ControlCase{"cbxAvHnMemLogging", Kind::Check, QStringLiteral("1"), "Setup", "AvHnMemLogging",
                                  QStringLiteral("1")},
                      ControlCase{"cbxCwHnMemLogging", Kind::Check, QStringLiteral("1"), "Setup", "CwHnMemLogging",
                                  QStringLiteral("1")},
                      ControlCase{"IDHandleEd", Kind::Text, QStringLiteral("Q7"), "Global", "IDHandle",
                                  QStringLiteral("Q7")},
                      ControlCase{"LogFileDirEd", Kind::Text, QStringLiteral("%1/var/log/mavo/"), "Global",
                                  "LogFilePath", QStringLiteral("%1/var/log/mavo/")},
                      ControlCase{"AutoChangeLogWhenOverLoadCb", Kind::Check, QStringLiteral("1"), "Setup",
                                  "AutoChangeLogWhenOverLoad", QStringLiteral("1")},
                      ControlCase{"MaximumLogKiloBytesEd", Kind::Spin, QStringLiteral("2147483647"), "Setup",
                                  "MaximumLogKiloBytes", QStringLiteral("2147483647")},
                      ControlCase{"MaximumLogKiloBytesEd", Kind::Spin, QStringLiteral("10"), "Setup",
                                  "MaximumLogKiloBytes", QStringLiteral("10")},
                      ControlCase{"MaxLogFilesToKeepEd", Kind::Spin, QStringLiteral("512"), "Setup",
                                  "MaxLogFilesToKeep", QStringLiteral("512")},
                      ControlCase{"MaxLogFilesToKeepEd", Kind::Spin, QStringLiteral("1"), "Setup", "MaxLogFilesToKeep",
                                  QStringLiteral("1")},
                      ControlCase{"AutoRunHandlersCb", Kind::Check, QStringLiteral("1"), "Setup",
                                  "AutoRunHandlersEnabled", QStringLiteral("1")},
                      ControlCase{"cbxAutoUpdatesEnabled", Kind::Check, QStringLiteral("1"), "Setup",
                                  "AutoUpdatesEnabled", QStringLiteral("1")},
                      ControlCase{"edtCanAutoUpdateStartTime", Kind::Time, QStringLiteral("01:30"), "Setup",
                                  "CanAutoUpdateStartTime", QStringLiteral("01:30")},
                      ControlCase{"edtCanAutoUpdateEndTime", Kind::Time, QStringLiteral("05:45"), "Setup",
                                  "CanAutoUpdateEndTime", QStringLiteral("05:45")},
                      ControlCase{"edtCheckForUpdatesPeriod", Kind::Time, QStringLiteral("06:00"), "Setup",
                                  "CheckForUpdatesPeriod", QStringLiteral("06:00")},
                      ControlCase{"FirstCpyDBNameEd", Kind::Text, QStringLiteral("  /srv/nuv/ \t"), "Database Setup",
                                  "FirstCompanyDBPath", QStringLiteral("/srv/nuv/")},
                      ControlCase{"SecondCpyDBNameEd", Kind::Text, QStringLiteral(" /srv/two/ "), "Database Setup",
                                  "SecondCompanyDBPath", QStringLiteral("/srv/two/")},
                      ControlCase{"edTestSiteId", Kind::Spin, QStringLiteral("321"), "TestData", "TestSiteId",
                                  QStringLiteral("321"), true},
                      ControlCase{"edTestSiteId", Kind::Spin, QStringLiteral("0"), "TestData", "TestSiteId",
                                  QStringLiteral("0"), true},
                      ControlCase{"IntegratedWithNUVCb", Kind::Check, QStringLiteral("0"), "Nuv Integration",
                                  "NotIntegrated", QStringLiteral("1")},
                      ControlCase{"EdInsEarlyBeforeStartTime", Kind::Spin, QStringLiteral("11"), "Call Processing",
                                  "AutoCheckinEarlyBeforeStartTime", QStringLiteral("11")},
                      ControlCase{"EdInsLateAfterStartTime", Kind::Spin, QStringLiteral("12"), "Call Processing",
                                  "AutoCheckinLateAfterstartTime", QStringLiteral("12")},
                      ControlCase{"EdInsEarlyBeforeGraceTime", Kind::Spin, QStringLiteral("13"), "Call Processing",
                                  "AutoCheckinEarlyBeforeGraceTime", QStringLiteral("13")},
                      ControlCase{"EdInsLateAfterGraceTime", Kind::Spin, QStringLiteral("14"), "Call Processing",
                                  "AutoCheckinLateAfterGraceTime", QStringLiteral("14")},
                      ControlCase{"ckInsSchOnTime", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "AutoCheckInOnTimeEnable", QStringLiteral("1")},
                      ControlCase{"CkInsSchEarly", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "AutoCheckInEarlyEnable", QStringLiteral("1")},
                      ControlCase{"CkInsSchLate", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "AutoCheckInLateEnable", QStringLiteral("1")},
                      ControlCase{"CkInsSchEarlyUpdPay", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchEarlyUpdPayEnabled", QStringLiteral("1")},
                      ControlCase{"CkInsSchEarlyUpdOnly", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchEarlyUpdOnlyEnabled", QStringLiteral("1")},
                      ControlCase{"CkInsSchEarlyRounded", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchEarlyRoundedEnabled", QStringLiteral("1")},
                      ControlCase{"EdInsSchEarlyRoundedToTime", Kind::Spin, QStringLiteral("0"), "Call Processing",
                                  "GlbInsSchEarlyRoundedToTime", QStringLiteral("0")},
                      ControlCase{"CkInsSchEarlyUpdTime", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchEarlyUpdTimeEnabled", QStringLiteral("1")},
                      ControlCase{"CkInsSchEarlyUpdBill", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchEarlyUpdBillEnabled", QStringLiteral("1")},
                      ControlCase{"CkInsSchLateUpdPay", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchLateUpdPayEnabled", QStringLiteral("1")},
                      ControlCase{"CkInsSchLateUpdOnly", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchLateUpdOnlyEnabled", QStringLiteral("1")},
                      ControlCase{"CkInsSchLateRounded", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchLateRoundedEnabled", QStringLiteral("1")},
                      ControlCase{"EdInsSchLateRoundedToTime", Kind::Spin, QStringLiteral("30"), "Call Processing",
                                  "GlbInsSchLateRoundedToTime", QStringLiteral("30")},
                      ControlCase{"CkInsSchLateUpdTime", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchLateUpdTimeEnabled", QStringLiteral("1")},
                      ControlCase{"CkInsSchLateUpdBill", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbInsSchLateUpdBillEnabled", QStringLiteral("1")},
                      ControlCase{"CkInsSndTxtEarly", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "CheckinSendMessageSchduleEarlyEnabled", QStringLiteral("1")},
                      ControlCase{"ckInsSndTxtLate", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "CheckinSendMessageSchduleLateEnabled", QStringLiteral("1")},
                      ControlCase{"ckInsSndTxtNotCallInAdmin", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "SendNotCalledinAdmin", QStringLiteral("1")},
                      ControlCase{"EdInsSndNotCallinTime", Kind::Spin, QStringLiteral("8"), "Call Processing",
                                  "SendNotInsGraceTime", QStringLiteral("8")},
                      ControlCase{"EdInsSndNotCallinUpToTime", Kind::Spin, QStringLiteral("1"), "Call Processing",
                                  "SendNotInsUpToTime", QStringLiteral("1")},
                      ControlCase{"ckInsSndTxtNotCallInEmp", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "SendNotCalledinEmp", QStringLiteral("1")},
                      ControlCase{"EdOutsEarlyBeforeEndTime", Kind::Spin, QStringLiteral("21"), "Call Processing",
                                  "AutoCheckOutEarlyBeforeStartTime", QStringLiteral("21")},
                      ControlCase{"EdOutsLateAfterEndTime", Kind::Spin, QStringLiteral("22"), "Call Processing",
                                  "AutoCheckOutLateAfterstartTime", QStringLiteral("22")},
                      ControlCase{"EdOutsEarlyBeforeGraceTime", Kind::Spin, QStringLiteral("23"), "Call Processing",
                                  "AutoCheckOutEarlyBeforeGraceTime", QStringLiteral("23")},
                      ControlCase{"EdOutsLateAfterGraceTime", Kind::Spin, QStringLiteral("24"), "Call Processing",
                                  "AutoCheckOutLateAfterGraceTime", QStringLiteral("24")},
                      ControlCase{"ckOutsSchOnTime", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "AutoCheckOutOnTimeEnable", QStringLiteral("1")},
                      ControlCase{"CkOutsSchEarly", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "AutoCheckOutEarlyEnable", QStringLiteral("1")},
                      ControlCase{"CkOutsSchLate", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "AutoCheckOutLateEnable", QStringLiteral("1")},
                      ControlCase{"CkOutsSchEarlyUpdPay", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchEarlyUpdPayEnabled", QStringLiteral("1")},
                      ControlCase{"CkOutsSchEarlyUpdOnly", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchEarlyUpdOnlyEnabled", QStringLiteral("1")},
                      ControlCase{"CkOutsSchEarlyRounded", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchEarlyRoundedEnabled", QStringLiteral("1")},
                      ControlCase{"EdOutsSchEarlyRoundedToTime", Kind::Spin, QStringLiteral("45"), "Call Processing",
                                  "GlbOutsSchEarlyRoundedToTime", QStringLiteral("45")},
                      ControlCase{"CkOutsSchEarlyUpdTime", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchEarlyUpdTimeEnabled", QStringLiteral("1")},
                      ControlCase{"CkOutsSchEarlyUpdBill", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchEarlyUpdBillEnabled", QStringLiteral("1")},
                      ControlCase{"CkOutsSchLateUpdPay", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchLateUpdPayEnabled", QStringLiteral("1")},
                      ControlCase{"CkOutsSchLateUpdOnly", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchLateUpdOnlyEnabled", QStringLiteral("1")},
                      ControlCase{"CkOutsSchLateRounded", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchLateRoundedEnabled", QStringLiteral("1")},
                      ControlCase{"EdOutsSchLateRoundedToTime", Kind::Spin, QStringLiteral("20"), "Call Processing",
                                  "GlbOutsSchLateRoundedToTime", QStringLiteral("20")},
                      ControlCase{"CkOutsSchLateUpdTime", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchLateUpdTimeEnabled", QStringLiteral("1")},
                      ControlCase{"CkOutsSchLateUpdBill", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "GlbOutsSchLateUpdBillEnabled", QStringLiteral("1")},
                      ControlCase{"CkOutsSndTxtEarly", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "CheckOutSendMessageSchduleEarlyEnabled", QStringLiteral("1")},
                      ControlCase{"ckOutsSndTxtLate", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "CheckOutSendMessageSchduleLateEnabled", QStringLiteral("1")},
                      ControlCase{"ckOutsSndTxtNotCallInAdmin", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "SendNotCalledOutAdmin", QStringLiteral("1")},
                      ControlCase{"EdOutsSndNotCallinTime", Kind::Spin, QStringLiteral("7"), "Call Processing",
                                  "SendNotOutsGraceTime", QStringLiteral("7")},
                      ControlCase{"EdOutsSndNotCallinUpToTime", Kind::Spin, QStringLiteral("240"), "Call Processing",
                                  "SendNotOutsUpToTime", QStringLiteral("240")},
                      ControlCase{"ckOutsSndTxtNotCallInEmp", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "SendNotCalledOutEmp", QStringLiteral("1")},
                      ControlCase{"CkNotUpdSchNonAutNum", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "NotUpdSchNonAutNum", QStringLiteral("1")},
                      ControlCase{"CkSndMsgNonAutNum", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "SndMsgNonAutNum", QStringLiteral("1")},
                      ControlCase{"CheckinAutoDispatchReviewCb", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "CheckInAutoDispatchReview", QStringLiteral("1")},
                      ControlCase{"CheckinManualDispatchReviewCb", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "CheckInManualDispatchReview", QStringLiteral("1")},
                      ControlCase{"CheckOutAutoDispatchReviewCb", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "CheckOutAutoDispatchReview", QStringLiteral("1")},
                      ControlCase{"CheckOutManualDispatchReviewCb", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "CheckOutManualDispatchReview", QStringLiteral("1")},
                      ControlCase{"CkPatrolCallRecords", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "PatrolManualDispatchReview", QStringLiteral("1")},
                      ControlCase{"ckOtherCallsRecords", Kind::Check, QStringLiteral("1"), "Call Processing",
                                  "OtherDispatchReview", QStringLiteral("1")},
                      ControlCase{"AutoUpdateClientDataCb", Kind::Check, QStringLiteral("1"), "Setup",
                                  "AutoUpdateClientData", QStringLiteral("1")}),
    [](const auto& info) { return std::string(info.param.control) + "_" + std::to_string(info.index); });

// Save refuses before it changes anything in memory; ScreenToGlobals alone refuses too.
TEST_F(ConfigDialog, ANumberFieldHoldingNoNumberStopsTheSaveBeforeAnythingChanges)
{
    auto dialog = open(basicIni());
    const QByteArray before = readFile(MainIniName);
    find<console::SpinEdit>(*dialog, "edtEmpSyncIdleMins")->setText(QStringLiteral("44"));
    find<console::SpinEdit>(*dialog, "EdOutsLateAfterGraceTime")->setText(QStringLiteral("1O"));
    const int idleBefore = GlbEmpSyncIdlTime;

    dialog->Save();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Check Outs, Late: \"1O\" is not a whole number. Enter a "
                                                          "whole number from 0 to 2147483647.\n\nNothing was saved.")});
    try {
        dialog->ScreenToGlobals();
        ADD_FAILURE() << "stored";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Check Outs, Late: \"1O\" is not a valid value"));
    }
    EXPECT_EQ(GlbEmpSyncIdlTime, idleBefore);
    EXPECT_EQ(readFile(MainIniName), before);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
}

TEST_F(ConfigDialog, ArrowsDownStopAtEachFieldsFloorAndTypedValuesAreKept)
{
    struct Case {
        const char* control;
        QString text;
        QString afterDown;
    };
    const Case cases[] = {
        {"edTestSiteId", QStringLiteral("0"), QStringLiteral("0")},
        {"edTestSiteId", QStringLiteral("5"), QStringLiteral("4")},
        {"edtNuvActyHandlerIdleMins", QStringLiteral("1"), QStringLiteral("1")},
        {"edtNuvActyHandlerIdleMins", QStringLiteral("junk"), QStringLiteral("1")},
        {"edtUlexWebHandlerIdleMins", QStringLiteral("1"), QStringLiteral("1")},
        {"edtUlexWebHandlerIdleMins", QStringLiteral("9"), QStringLiteral("8")},
        {"edUlHnMemLogRestartLimit", QStringLiteral("3"), QStringLiteral("3")},
        {"edAvHnMemLogRestartLimit", QStringLiteral("-20"), QStringLiteral("3")},
        {"edCwHnMemLogRestartLimit", QStringLiteral("5"), QStringLiteral("4")},
        {"edtEmpSyncIdleMins", QStringLiteral("10"), QStringLiteral("10")},
        {"edtEmpSyncIdleMins", QStringLiteral("12"), QStringLiteral("11")},
        {"EdInsEarlyBeforeStartTime", QStringLiteral("0"), QStringLiteral("0")},
        {"EdOutsLateAfterGraceTime", QStringLiteral("x"), QStringLiteral("0")},
        {"EdInsSchLateRoundedToTime", QStringLiteral("15"), QStringLiteral("14")},
        {"EdOutsSndNotCallinUpToTime", QStringLiteral("0"), QStringLiteral("1")}, // under 1 reads as 120
        {"EdInsSndNotCallinUpToTime", QStringLiteral("3"), QStringLiteral("2")},
        {"EdOutsSchEarlyRoundedToTime", QStringLiteral("-2147483648"), QStringLiteral("0")},
    };
    auto dialog = open(basicIni());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + c.text.toStdString());
        auto* edit = find<console::SpinEdit>(*dialog, c.control);
        edit->setText(c.text);
        edit->stepBy(-1);
        EXPECT_EQ(edit->text(), c.afterDown);
    }

    // The web handler's down arrow corrects its own field, never the Crewlink one.
    auto* crewlink = find<console::SpinEdit>(*dialog, "edtEmpSyncIdleMins");
    crewlink->setText(QStringLiteral("3"));
    find<console::SpinEdit>(*dialog, "edtUlexWebHandlerIdleMins")->stepBy(-1);
    EXPECT_EQ(crewlink->text(), QStringLiteral("3"));

    // Down-clicking the Crewlink field to 9 shows 10, the least Teamlink takes as it is.
    crewlink->setText(QStringLiteral("10"));
    crewlink->stepBy(-1);
    EXPECT_EQ(crewlink->text(), QStringLiteral("10"));
    auto* top = find<console::SpinEdit>(*dialog, "EdInsLateAfterStartTime");
    top->setText(QStringLiteral("2147483647"));
    top->stepBy(1);
    EXPECT_EQ(top->text(), QStringLiteral("2147483647"));
    dialog->Save();
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Global"), QStringLiteral("EmpSyncIdlTime")), QStringLiteral("10"));
    ReadIniToGlb();
    EXPECT_EQ(GlbEmpSyncIdlTime, 10);
}

namespace {

struct RefusedCase {
    const char* name;
    const char* control; // a number field
    const char* page;
    QString typed;
    QString message; // the refusal, in full
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedAtSave : public ConfigDialog, public ::testing::WithParamInterface<RefusedCase> {};

// Every setting in memory, as the console's save would write it.
QList<QVariant> allSettings()
{
    QList<QVariant> values;
    for (const settings::Key& key : settings::keys())
        if (!std::holds_alternative<settings::KeyId>(key.value.target))
            values << settings::currentValue(key);
    return values;
}

QString refusal(const QString& field, const QString& why, const QString& range)
{
    return field + QStringLiteral(": ") + why + QStringLiteral(". Enter a whole number ") + range
           + QStringLiteral(".\n\nNothing was saved.");
}

} // namespace

// A number field edited to a text that is no whole number, does not fit, is outside the field's
// range or would be replaced by the programs when they read it, is refused at Save: the message
// names the field, says why and gives the range; the page with the field is shown, the field
// keeps what was typed, and neither memory nor MAVO.INI nor MavoTestSetup.ini changes by a byte,
// although another field was edited well.
TEST_P(RefusedAtSave, NamingTheFieldAndItsRangeAndSavingNothing)
{
    const RefusedCase& c = GetParam();
    writeFile(host + QStringLiteral("/MavoTestSetup.ini"), "[TestData]\r\nTestSiteId=9\r\n");
    auto dialog = open(keptMavoIniInWrittenForm(logs, host));
    const QByteArray before = readFile(MainIniName);
    const QByteArray testSetupBefore = readFile(host + QStringLiteral("/MavoTestSetup.ini"));
    const QList<QVariant> settingsBefore = allSettings();
    auto* edit = find<console::SpinEdit>(*dialog, c.control);
    edit->setText(c.typed);
    find<QLineEdit>(*dialog, "IDHandleEd")->setText(QStringLiteral("Q7")); // a good edit

    dialog->Save();

    EXPECT_EQ(dialogs.texts(), QStringList{c.message});
    EXPECT_TRUE(readFile(MainIniName) == before) << "MAVO.INI changed";
    EXPECT_EQ(readFile(host + QStringLiteral("/MavoTestSetup.ini")), testSetupBefore);
    EXPECT_TRUE(allSettings() == settingsBefore) << "a setting changed in memory";
    EXPECT_FALSE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
    auto* pages = find<QTabWidget>(*dialog, "PageControl");
    EXPECT_EQ(pages->tabText(pages->currentIndex()), QLatin1String(c.page));
    EXPECT_EQ(dialog->focusWidget(), edit);
    EXPECT_EQ(edit->text(), c.typed); // kept, to be corrected
}

INSTANTIATE_TEST_SUITE_P(
    Console, RefusedAtSave,
    ::testing::Values(
        RefusedCase{"IdleTimeNotANumber", "edtUlexWebHandlerIdleMins", "General", QStringLiteral("abc"),
                    refusal(QStringLiteral("ULEX Web Handler Settings, Idling time"),
                            QStringLiteral("\"abc\" is not a whole number"), QStringLiteral("from 1 to 2147483647"))},
        RefusedCase{"IdleTimeBeyond32Bits", "edtUlexWebHandlerIdleMins", "General", QStringLiteral("99999999999"),
                    refusal(QStringLiteral("ULEX Web Handler Settings, Idling time"),
                            QStringLiteral("99999999999 is out of range"), QStringLiteral("from 1 to 2147483647"))},
        RefusedCase{"IdleTimeReplacedByTheReader", "edtUlexWebHandlerIdleMins", "General", QStringLiteral("0"),
                    refusal(QStringLiteral("ULEX Web Handler Settings, Idling time"),
                            QStringLiteral("0 would not be used; the programs would use 2 instead"),
                            QStringLiteral("from 1 to 2147483647"))},
        RefusedCase{"ActivityIdleTimeNegative", "edtNuvActyHandlerIdleMins", "General", QStringLiteral("-3"),
                    refusal(QStringLiteral("NUV Activity Handler Settings, Idling time"),
                            QStringLiteral("-3 would not be used; the programs would use 2 instead"),
                            QStringLiteral("from 1 to 2147483647"))},
        RefusedCase{"CrewlinkIdleTimeEmpty", "edtEmpSyncIdleMins", "General", QStringLiteral(""),
                    refusal(QStringLiteral("NUV Crewlink Settings, Idling time"), QStringLiteral("the field is empty"),
                            QStringLiteral("from 10 to 2147483647"))},
        RefusedCase{"CrewlinkIdleTimeBlanks", "edtEmpSyncIdleMins", "General", QStringLiteral("  \t"),
                    refusal(QStringLiteral("NUV Crewlink Settings, Idling time"), QStringLiteral("the field is empty"),
                            QStringLiteral("from 10 to 2147483647"))},
        RefusedCase{"CrewlinkIdleTimeBelowTen", "edtEmpSyncIdleMins", "General", QStringLiteral("9"),
                    refusal(QStringLiteral("NUV Crewlink Settings, Idling time"),
                            QStringLiteral("9 would not be used; the programs would use 15 instead"),
                            QStringLiteral("from 10 to 2147483647"))},
        RefusedCase{"CrewlinkIdleTimeFraction", "edtEmpSyncIdleMins", "General", QStringLiteral("12.5"),
                    refusal(QStringLiteral("NUV Crewlink Settings, Idling time"),
                            QStringLiteral("\"12.5\" is not a whole number"), QStringLiteral("from 10 to 2147483647"))},
        RefusedCase{"RestartLimitReplacedByTheReader", "edUlHnMemLogRestartLimit", "General", QStringLiteral("0"),
                    refusal(QStringLiteral("ULEX Web Handler Settings, Restart Memory Limit"),
                            QStringLiteral("0 would not be used; the programs would use 3 instead"),
                            QStringLiteral("from 3 to 2147483647"))},
        RefusedCase{"RestartLimitBelowItsArrows", "edCwHnMemLogRestartLimit", "General", QStringLiteral("2"),
                    refusal(QStringLiteral("NUV Crewlink Settings, Restart Memory Limit"),
                            QStringLiteral("2 is out of range"), QStringLiteral("from 3 to 2147483647"))},
        RefusedCase{"LogSizeBelowItsLeast", "MaximumLogKiloBytesEd", "General", QStringLiteral("5"),
                    refusal(QStringLiteral("ID and Log, When the Current Log File Size is greater than"),
                            QStringLiteral("5 would not be used; the programs would use 10 instead"),
                            QStringLiteral("from 10 to 2147483647"))},
        RefusedCase{"LogSizeNotANumber", "MaximumLogKiloBytesEd", "General", QStringLiteral("2 MB"),
                    refusal(QStringLiteral("ID and Log, When the Current Log File Size is greater than"),
                            QStringLiteral("\"2 MB\" is not a whole number"), QStringLiteral("from 10 to 2147483647"))},
        RefusedCase{"MaxLogFilesZero", "MaxLogFilesToKeepEd", "General", QStringLiteral("0"),
                    refusal(QStringLiteral("ID and Log, Maximum log files to keep"),
                            QStringLiteral("0 would not be used; the programs would use 100 instead"),
                            QStringLiteral("from 1 to 512"))},
        RefusedCase{"MaxLogFilesAboveTheField", "MaxLogFilesToKeepEd", "General", QStringLiteral("600"),
                    refusal(QStringLiteral("ID and Log, Maximum log files to keep"),
                            QStringLiteral("600 is out of range"), QStringLiteral("from 1 to 512"))},
        RefusedCase{"TestSiteNotANumber", "edTestSiteId", "Databases", QStringLiteral("none"),
                    refusal(QStringLiteral("Test For No Call In, Only Send Message For Site ID"),
                            QStringLiteral("\"none\" is not a whole number"), QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"OnTimeFromNegative", "EdInsEarlyBeforeStartTime", "Call Processing", QStringLiteral("-5"),
                    refusal(QStringLiteral("Check Ins, On Time From"), QStringLiteral("-5 is out of range"),
                            QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"OnTimeFromNotANumber", "EdInsEarlyBeforeStartTime", "Call Processing", QStringLiteral("abc"),
                    refusal(QStringLiteral("Check Ins, On Time From"), QStringLiteral("\"abc\" is not a whole number"),
                            QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"OnTimeToNegative", "EdOutsLateAfterEndTime", "Call Processing", QStringLiteral("-1"),
                    refusal(QStringLiteral("Check Outs, On Time To"), QStringLiteral("-1 is out of range"),
                            QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"LateGraceNegative", "EdInsLateAfterGraceTime", "Call Processing", QStringLiteral("-14"),
                    refusal(QStringLiteral("Check Ins, Late"), QStringLiteral("-14 is out of range"),
                            QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"EarlyGraceBelow32Bits", "EdOutsEarlyBeforeGraceTime", "Call Processing",
                    QStringLiteral("-99999999999"),
                    refusal(QStringLiteral("Check Outs, Early"), QStringLiteral("-99999999999 is out of range"),
                            QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"RoundingNotANumber", "EdOutsSchLateRoundedToTime", "Call Processing", QStringLiteral("?"),
                    refusal(QStringLiteral("Check Outs, After End Time, Rounded To"),
                            QStringLiteral("\"?\" is not a whole number"), QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"NoticeTimeNotANumber", "EdInsSndNotCallinTime", "Call Processing", QStringLiteral("-"),
                    refusal(QStringLiteral("Check Ins, if Employee has not check in After"),
                            QStringLiteral("\"-\" is not a whole number"), QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"UpToNotANumber", "EdInsSndNotCallinUpToTime", "Call Processing", QStringLiteral("x"),
                    refusal(QStringLiteral("Check Ins, Up to"), QStringLiteral("\"x\" is not a whole number"),
                            QStringLiteral("from 1 to 2147483647"))},
        RefusedCase{"UpToZero", "EdInsSndNotCallinUpToTime", "Call Processing", QStringLiteral("0"),
                    refusal(QStringLiteral("Check Ins, Up to"),
                            QStringLiteral("0 would not be used; the programs would use 120 instead"),
                            QStringLiteral("from 1 to 2147483647"))},
        RefusedCase{"UpToLeast32BitNumber", "EdOutsSndNotCallinUpToTime", "Call Processing",
                    QStringLiteral("-2147483648"),
                    refusal(QStringLiteral("Check Outs, Up to"),
                            QStringLiteral("-2147483648 would not be used; the programs would use 120 instead"),
                            QStringLiteral("from 1 to 2147483647"))},
        RefusedCase{
            "LongPastedText", "EdOutsSndNotCallinTime", "Call Processing", QString(5000, QLatin1Char('7')),
            refusal(QStringLiteral("Check Outs, if Employee has not check out After"),
                    QStringLiteral("\"%1...\" (5000 characters) is out of range").arg(QString(40, QLatin1Char('7'))),
                    QStringLiteral("from 0 to 2147483647"))},
        RefusedCase{"LongPastedWords", "EdOutsSndNotCallinTime", "Call Processing", QString(5000, QLatin1Char('w')),
                    refusal(QStringLiteral("Check Outs, if Employee has not check out After"),
                            QStringLiteral("\"%1...\" (5000 characters) is not a whole number")
                                .arg(QString(40, QLatin1Char('w'))),
                            QStringLiteral("from 0 to 2147483647"))}),
    testing_support::caseName);

// A field switched off after it was edited is still saved with the others (as a switched-off
// box is), so what was typed into it is refused all the same; switched on again, it shows it.
TEST_F(ConfigDialog, AFieldSwitchedOffAfterItWasEditedIsRefusedAllTheSame)
{
    auto dialog = open(keptMavoIniInWrittenForm(logs, host));
    const QByteArray before = readFile(MainIniName);
    auto* rounding = find<console::SpinEdit>(*dialog, "EdInsSchEarlyRoundedToTime");
    ASSERT_TRUE(rounding->isEnabled());
    rounding->setText(QStringLiteral("?"));
    auto* rounded = find<QCheckBox>(*dialog, "CkInsSchEarlyRounded");
    rounded->setChecked(false);
    ASSERT_FALSE(rounding->isEnabled());

    dialog->Save();

    EXPECT_EQ(dialogs.texts(), QStringList{refusal(QStringLiteral("Check Ins, Before Start Time, Rounded To"),
                                                   QStringLiteral("\"?\" is not a whole number"),
                                                   QStringLiteral("from 0 to 2147483647"))});
    EXPECT_TRUE(readFile(MainIniName) == before) << "MAVO.INI changed";
    rounded->setChecked(true);
    EXPECT_TRUE(rounding->isEnabled());
    EXPECT_EQ(rounding->text(), QStringLiteral("?"));
}

namespace {

struct RangeCase {
    const char* control;
    int* global;
    int lowest;
    int highest;
};

} // namespace

// Each number field's range: where its arrows stop and what Save takes. It lies within what the
// programs keep as it is when they read the field's setting (the limit of its key's row).
TEST_F(ConfigDialog, EachNumberFieldTakesItsRangeWithinWhatTheProgramsKeep)
{
    constexpr int most = std::numeric_limits<int>::max();
    const RangeCase cases[] = {
        {"edtUlexWebHandlerIdleMins", &GlbUlexWebHandlerIdlTime, 1, most},
        {"edUlHnMemLogRestartLimit", &GlbUlHnMemLogRestartLimit, 3, most},
        {"edtNuvActyHandlerIdleMins", &GlbNuvActyHandlerIdlTime, 1, most},
        {"edAvHnMemLogRestartLimit", &GlbAvHnMemLogRestartLimit, 3, most},
        {"edtEmpSyncIdleMins", &GlbEmpSyncIdlTime, 10, most},
        {"edCwHnMemLogRestartLimit", &GlbCwHnMemLogRestartLimit, 3, most},
        {"MaximumLogKiloBytesEd", &GlbMaximumLogKiloBytes, 10, most},
        {"MaxLogFilesToKeepEd", &GlbMaxLogFilesToKeep, 1, 512},
        {"edTestSiteId", &GlbTestSiteId, 0, most},
        {"EdInsEarlyBeforeStartTime", &GlbInsEarlyBeforeStartTime, 0, most},
        {"EdInsLateAfterStartTime", &GlbInsLateAfterstartTime, 0, most},
        {"EdInsEarlyBeforeGraceTime", &GlbInsEarlyBeforeGraceTime, 0, most},
        {"EdInsLateAfterGraceTime", &GlbInsLateAfterGraceTime, 0, most},
        {"EdInsSchEarlyRoundedToTime", &GlbInsSchEarlyRoundedToTime, 0, most},
        {"EdInsSchLateRoundedToTime", &GlbInsSchLateRoundedToTime, 0, most},
        {"EdInsSndNotCallinTime", &GlbSendNotInsGraceTime, 0, most},
        {"EdInsSndNotCallinUpToTime", &GlbSendNotInsUpToTime, 1, most},
        {"EdOutsEarlyBeforeEndTime", &GlbOutsEarlyBeforeEndTime, 0, most},
        {"EdOutsLateAfterEndTime", &GlbOutsLateAfterEndTime, 0, most},
        {"EdOutsEarlyBeforeGraceTime", &GlbOutsEarlyBeforeGraceTime, 0, most},
        {"EdOutsLateAfterGraceTime", &GlbOutsLateAfterGraceTime, 0, most},
        {"EdOutsSchEarlyRoundedToTime", &GlbOutsSchEarlyRoundedToTime, 0, most},
        {"EdOutsSchLateRoundedToTime", &GlbOutsSchLateRoundedToTime, 0, most},
        {"EdOutsSndNotCallinTime", &GlbSendNotOutsGraceTime, 0, most},
        {"EdOutsSndNotCallinUpToTime", &GlbSendNotOutsUpToTime, 1, most},
    };
    auto dialog = open(basicIni());
    EXPECT_EQ(dialog->findChildren<console::SpinEdit*>().size(), std::size(cases)) << "a number field left out";
    EXPECT_TRUE(dialog->findChildren<QAbstractSpinBox*>().size()
                == dialog->findChildren<console::SpinEdit*>().size()
                       + dialog->findChildren<console::TimeField*>().size())
        << "a number field of another kind";
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.control);
        auto* edit = find<console::SpinEdit>(*dialog, c.control);
        EXPECT_EQ(edit->minimum(), c.lowest);
        EXPECT_EQ(edit->maximum(), c.highest);
        const settings::Key* key = settings::keyOf(c.global);
        ASSERT_NE(key, nullptr);
        const settings::Accepted kept = settings::accepted(*key);
        EXPECT_GE(edit->minimum(), kept.lowest);
        EXPECT_LE(edit->maximum(), kept.highest);
        // Both ends are saved as they are.
        for (const int end : {c.lowest, c.highest}) {
            edit->setText(QString::number(end));
            dialog->Save();
            EXPECT_EQ(*c.global, end);
        }
    }
    EXPECT_TRUE(dialogs.requests().isEmpty());
}

namespace {

struct FolderCase {
    const char* name;
    const char* typed; // the log folder typed, "%1" standing for the test's folder
    const char* why;   // the reason the refusal gives, "%1" likewise
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogFolderRefused : public ConfigDialog, public ::testing::WithParamInterface<FolderCase> {};

QString folderRefusal(const QString& why)
{
    return QStringLiteral("ID and Log, Log File Directory: ") + why
           + QStringLiteral(". Choose a folder that can be made and written to.\n\nNothing was saved.");
}

} // namespace

// A log folder that cannot be made or written is refused at Save, not saved to fail at the
// next start (which would then fall back to another folder); nothing is saved, nothing made.
TEST_P(LogFolderRefused, NamingTheFieldAndWhy)
{
    const FolderCase& c = GetParam();
    writeFile(root + QStringLiteral("/a-file"), "not a folder");
    auto dialog = open(keptMavoIniInWrittenForm(logs, host));
    const QByteArray before = readFile(MainIniName);
    const QList<QVariant> settingsBefore = allSettings();
    auto* field = find<QLineEdit>(*dialog, "LogFileDirEd");
    const QString typed = QString::fromUtf8(c.typed).replace(QStringLiteral("%1"), root);
    field->setText(typed);
    find<console::SpinEdit>(*dialog, "edtEmpSyncIdleMins")->setText(QStringLiteral("44")); // a good edit

    dialog->Save();

    EXPECT_EQ(dialogs.texts(),
              QStringList{folderRefusal(QString::fromUtf8(c.why).replace(QStringLiteral("%1"), root))});
    EXPECT_TRUE(readFile(MainIniName) == before) << "MAVO.INI changed";
    EXPECT_TRUE(allSettings() == settingsBefore) << "a setting changed in memory";
    EXPECT_FALSE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
    EXPECT_EQ(find<QTabWidget>(*dialog, "PageControl")->currentIndex(), 0);
    EXPECT_EQ(dialog->focusWidget(), field);
    EXPECT_EQ(field->text(), typed);
}

INSTANTIATE_TEST_SUITE_P(Console, LogFolderRefused,
                         ::testing::Values(FolderCase{"UnderAFile", "%1/a-file/logs/",
                                                      "\"%1/a-file\" is a file, not a folder"},
                                           FolderCase{"AFile", "%1/a-file", "\"%1/a-file\" is a file, not a folder"},
                                           FolderCase{"Empty", "", "no folder is given"},
                                           FolderCase{"Blanks", "  \t ", "no folder is given"}),
                         testing_support::caseName);

namespace {

// A folder nothing can be made in while it lives: the immutable flag holds for every user, root
// included; where the file system has no such flag, permissions do it for other users.
class LockedFolder {
public:
    explicit LockedFolder(const QString& folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        if (testing_support::setImmutable(m_folder, true))
            m_error = EPERM;
        else if (::geteuid() != 0 && ::chmod(QFile::encodeName(folder).constData(), 0500) == 0)
            m_error = EACCES;
    }
    ~LockedFolder()
    {
        if (m_error == EPERM)
            testing_support::setImmutable(m_folder, false);
        else if (m_error == EACCES)
            ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool active() const { return m_error != 0; }
    // The system's reason for what the folder refuses.
    QString reason() const { return QString::fromLocal8Bit(std::strerror(m_error)); }

private:
    QString m_folder;
    int m_error = 0;
};

} // namespace

// The reasons the system gives: a folder that may not be made, or not written into.
TEST_F(ConfigDialog, ALogFolderThatMayNotBeMadeOrWrittenIsRefused)
{
    const QString locked = root + QStringLiteral("/locked");
    const LockedFolder lock(locked);
    if (!lock.active())
        GTEST_SKIP() << "neither the immutable flag nor permissions can lock a folder here for this user";
    struct Case {
        const char* name;
        QString typed;
        QString why;
    };
    const Case cases[] = {
        {"not made", locked + QStringLiteral("/logs/"),
         QStringLiteral("the folder \"%1/logs\" cannot be made (%2)").arg(locked, lock.reason())},
        {"not written", locked + QLatin1Char('/'),
         QStringLiteral("nothing can be written into the folder \"%1/\" (%2)").arg(locked, lock.reason())},
    };
    auto dialog = open(keptMavoIniInWrittenForm(logs, host));
    const QByteArray before = readFile(MainIniName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Script script;
        find<QLineEdit>(*dialog, "LogFileDirEd")->setText(c.typed);
        dialog->Save();
        EXPECT_EQ(script.texts(), QStringList{folderRefusal(c.why)});
        EXPECT_TRUE(readFile(MainIniName) == before) << "MAVO.INI changed";
    }
}

// A log folder that does not exist yet is made at Save, with its parents, and saved.
TEST_F(ConfigDialog, ANewLogFolderIsMadeAtSave)
{
    auto dialog = open(keptMavoIniInWrittenForm(logs, host));
    const QString fresh = root + QStringLiteral("/new/log folder/");
    find<QLineEdit>(*dialog, "LogFileDirEd")->setText(fresh);
    dialog->Save();
    EXPECT_TRUE(dialogs.requests().isEmpty());
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(QDir(fresh).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Global"), QStringLiteral("LogFilePath")), fresh);
    EXPECT_TRUE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
}

// Saved as typed, the idle time is what Teamlink reads; the refused value never reaches it.
TEST_F(ConfigDialog, TheIdleTimeSavedIsTheIdleTimeTeamlinkReads)
{
    auto dialog = open(basicIni());
    auto* idle = find<console::SpinEdit>(*dialog, "edtEmpSyncIdleMins");
    idle->setText(QStringLiteral("5"));
    dialog->Save();
    idle->setText(QStringLiteral("10"));
    dialog->Save();
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Global"), QStringLiteral("EmpSyncIdlTime")), QStringLiteral("10"));
    GlbEmpSyncIdlTime = 0;
    ReadIniToGlb();
    EXPECT_EQ(GlbEmpSyncIdlTime, 10);
    EXPECT_TRUE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
    EXPECT_EQ(dialogs.requests().size(), 1);
}

namespace {

struct RuleCase {
    const char* name;
    QList<std::pair<const char*, bool>> checks; // boxes set in this order
    QList<const char*> enabled;
    QList<const char*> disabled;
};

class EnablingRules : public ConfigDialog, public ::testing::WithParamInterface<RuleCase> {};

} // namespace

TEST_P(EnablingRules, ControlsFollowTheirBoxes)
{
    const RuleCase& c = GetParam();
    auto dialog = open(basicIni());
    for (const auto& [box, checked] : c.checks)
        find<QCheckBox>(*dialog, box)->setChecked(checked);
    for (const char* name : c.enabled)
        EXPECT_TRUE(find<QWidget>(*dialog, name)->isEnabled()) << name;
    for (const char* name : c.disabled)
        EXPECT_FALSE(find<QWidget>(*dialog, name)->isEnabled()) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Console, EnablingRules,
    ::testing::Values(
        RuleCase{"LogSizesFollowAutoCreate",
                 {{"AutoChangeLogWhenOverLoadCb", false}},
                 {},
                 {"MaximumLogKiloBytesEd", "MaxLogFilesToKeepEd"}},
        RuleCase{"LogSizesOn",
                 {{"AutoChangeLogWhenOverLoadCb", true}},
                 {"MaximumLogKiloBytesEd", "MaxLogFilesToKeepEd"},
                 {}},
        RuleCase{"RestartTimeAndLimitFollowTheirBoxes",
                 {{"cbxEmpSyncReStart", true},
                  {"cbxCwHnMemLogging", false},
                  {"cbxUlexWebHandlerReStart", false},
                  {"cbxUlHnMemLogging", true}},
                 {"opfEmpSyncReStartTime", "opfEmpSyncReStartTimeBtn", "edUlHnMemLogRestartLimit"},
                 {"edCwHnMemLogRestartLimit", "opfUlexWebHandlerReStartTime", "opfUlexWebHandlerReStartTimeBtn",
                  "opfNuvActyHandlerReStartTime", "edAvHnMemLogRestartLimit"}},
        RuleCase{"UpdateTimesFollowAutoUpdates",
                 {{"cbxAutoUpdatesEnabled", false}},
                 {},
                 {"edtCanAutoUpdateStartTime", "edtCanAutoUpdateEndTime", "edtCheckForUpdatesPeriod",
                  "edtCanAutoUpdateStartTimeBtn", "edtCheckForUpdatesPeriodBtn"}},
        RuleCase{
            "NoticeMinutesFollowEitherNoticeBox",
            {{"IntegratedWithNUVCb", true}, {"ckInsSndTxtNotCallInEmp", true}, {"ckOutsSndTxtNotCallInAdmin", false}},
            {"EdInsSndNotCallinTime", "EdInsSndNotCallinUpToTime"},
            {"EdOutsSndNotCallinTime", "EdOutsSndNotCallinUpToTime"}},
        RuleCase{"PayrollChainFollowsMarkingPayAndRounding",
                 {{"IntegratedWithNUVCb", true},
                  {"CkInsSchEarly", true},
                  {"CkInsSchEarlyUpdPay", true},
                  {"CkInsSchEarlyRounded", false},
                  {"ckInsSchOnTime", false},
                  {"CkInsSchLate", false},
                  {"CkInsSchLateUpdPay", true}},
                 {"CkInsSchEarlyUpdPay", "CkInsSchEarlyUpdOnly", "CkInsSchEarlyRounded", "CkInsSchEarlyUpdTime",
                  "CkInsSchEarlyUpdBill"},
                 {"EdInsSchEarlyRoundedToTime", "CkInsSchLateUpdPay", "CkInsSchLateUpdOnly", "CkInsSchLateRounded",
                  "EdInsSchLateRoundedToTime"}},
        RuleCase{"OnTimeMarkingOpensBothSides",
                 {{"IntegratedWithNUVCb", true},
                  {"ckOutsSchOnTime", true},
                  {"CkOutsSchLateUpdPay", true},
                  {"CkOutsSchLateRounded", true},
                  {"CkOutsSchEarlyUpdPay", false}},
                 {"CkOutsSchEarlyUpdPay", "CkOutsSchLateUpdPay", "CkOutsSchLateUpdBill", "EdOutsSchLateRoundedToTime"},
                 {"CkOutsSchEarlyUpdOnly", "EdOutsSchEarlyRoundedToTime"}},
        RuleCase{"WithoutNuvEverythingOfCallProcessingIsOff",
                 {{"ckInsSchOnTime", true},
                  {"CkInsSchEarlyUpdPay", true},
                  {"CkInsSchEarlyRounded", true},
                  {"ckInsSndTxtNotCallInAdmin", true},
                  {"IntegratedWithNUVCb", false}},
                 {"IntegratedWithNUVCb", "CkPatrolCallRecords", "AutoUpdateClientDataCb"},
                 {"ckInsSchOnTime",
                  "CkInsSchEarly",
                  "CkInsSchLate",
                  "CkOutsSchLate",
                  "CkInsSchEarlyUpdPay",
                  "CkInsSchEarlyUpdOnly",
                  "EdInsSchEarlyRoundedToTime",
                  "CkOutsSchLateUpdBill",
                  "CkInsSndTxtEarly",
                  "ckOutsSndTxtLate",
                  "ckInsSndTxtNotCallInAdmin",
                  "ckOutsSndTxtNotCallInEmp",
                  "EdInsSndNotCallinTime",
                  "EdOutsSndNotCallinUpToTime",
                  "CkNotUpdSchNonAutNum",
                  "CkSndMsgNonAutNum",
                  "EdInsEarlyBeforeStartTime",
                  "EdInsLateAfterStartTime",
                  "EdInsEarlyBeforeGraceTime",
                  "EdInsLateAfterGraceTime",
                  "EdOutsEarlyBeforeEndTime",
                  "EdOutsLateAfterEndTime",
                  "EdOutsEarlyBeforeGraceTime",
                  "EdOutsLateAfterGraceTime"}},
        RuleCase{"WithNuvTheTopLevelCallControlsAreOn",
                 {{"IntegratedWithNUVCb", true}},
                 {"ckInsSchOnTime", "CkInsSchEarly", "CkOutsSchLate", "CkInsSndTxtEarly", "ckOutsSndTxtLate",
                  "ckInsSndTxtNotCallInAdmin", "ckOutsSndTxtNotCallInEmp", "CkNotUpdSchNonAutNum", "CkSndMsgNonAutNum",
                  "EdInsEarlyBeforeStartTime", "EdOutsLateAfterGraceTime"},
                 {}}),
    testing_support::caseName);

TEST_F(ConfigDialog, DisabledBoxesKeepAndSaveTheirCheckedState)
{
    auto dialog = open(basicIni()
                       + "[Call Processing]\r\nAutoCheckInOnTimeEnable=1\r\nGlbInsSchEarlyUpdPayEnabled=1\r\n"
                         "[Nuv Integration]\r\nNotIntegrated=0\r\n");
    auto* pay = find<QCheckBox>(*dialog, "CkInsSchEarlyUpdPay");
    EXPECT_TRUE(pay->isEnabled());
    find<QCheckBox>(*dialog, "IntegratedWithNUVCb")->setChecked(false);
    EXPECT_FALSE(pay->isEnabled());
    EXPECT_TRUE(pay->isChecked());
    dialog->Save();
    EXPECT_TRUE(
        GetIniBoolean(MainIniName, QStringLiteral("Call Processing"), QStringLiteral("GlbInsSchEarlyUpdPayEnabled")));
    EXPECT_TRUE(GetIniBoolean(MainIniName, QStringLiteral("Nuv Integration"), QStringLiteral("NotIntegrated")));
}

TEST_F(ConfigDialog, PatrolAndOtherCallsShowTheirOwnSettings)
{
    auto dialog = open(basicIni() + "[Call Processing]\r\nPatrolManualDispatchReview=1\r\nOtherDispatchReview=0\r\n");
    EXPECT_TRUE(find<QCheckBox>(*dialog, "CkPatrolCallRecords")->isChecked());
    EXPECT_FALSE(find<QCheckBox>(*dialog, "ckOtherCallsRecords")->isChecked());
    dialog->Save();
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Call Processing"), QStringLiteral("PatrolManualDispatchReview")),
              QStringLiteral("1"));
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Call Processing"), QStringLiteral("OtherDispatchReview")),
              QStringLiteral("0"));
}

TEST_F(ConfigDialog, BrowseTakesAnExistingFolderWithItsTrailingSeparator)
{
    struct Case {
        const char* name;
        const char* button;
        const char* field;
        QString chosen; // what the picker returns ("" = cancelled)
        QString fieldAfter;
        QString message; // the box shown, if any
    };
    const QString withBlanks = root + QStringLiteral("/new host");
    QDir().mkpath(withBlanks);
    const QString missing = root + QStringLiteral("/gone");
    const Case cases[] = {
        {"CompanyFolder", "FirstCpyDBBrowseBtn", "FirstCpyDBNameEd", withBlanks, withBlanks + QLatin1Char('/'),
         QString()},
        {"CompanyFolderWithSeparator", "FirstCpyDBBrowseBtn", "FirstCpyDBNameEd", withBlanks + QLatin1Char('/'),
         withBlanks + QLatin1Char('/'), QString()},
        {"MissingCompanyFolder", "FirstCpyDBBrowseBtn", "FirstCpyDBNameEd", missing, QString(),
         QStringLiteral("Directory not found, please verify directory")},
        {"CancelledCompanyPicker", "FirstCpyDBBrowseBtn", "FirstCpyDBNameEd", QString(), host + QLatin1Char('/'),
         QString()},
        {"LogFolder", "LogFileDirBrowseBtn", "LogFileDirEd", root, root + QLatin1Char('/'), QString()},
        {"MissingLogFolder", "LogFileDirBrowseBtn", "LogFileDirEd", missing, QString(),
         QStringLiteral("Directory not found, please try again")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Script script;
        auto dialog = open(basicIni());
        QString startedAt;
        TfrmMvynCfg::setFolderPicker([&](QWidget*, const QString& start) {
            startedAt = start;
            return c.chosen;
        });
        auto* field = find<QLineEdit>(*dialog, c.field);
        const QString before = field->text();
        find<QPushButton>(*dialog, c.button)->click();
        EXPECT_EQ(startedAt, strings::trimControls(before));
        EXPECT_EQ(field->text(), c.fieldAfter);
        EXPECT_EQ(script.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }

    // The chosen host folder is stored with its separator.
    auto dialog = open(basicIni());
    TfrmMvynCfg::setFolderPicker([&](QWidget*, const QString&) { return withBlanks; });
    find<QPushButton>(*dialog, "FirstCpyDBBrowseBtn")->click();
    dialog->Save();
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Database Setup"), QStringLiteral("FirstCompanyDBPath")),
              withBlanks + QLatin1Char('/'));
}

TEST_F(ConfigDialog, TheStartUpBoxCreatesAndRemovesTheAutostartEntry)
{
    const QString entry = registry::autostartFolder() + QStringLiteral("/RemoteVynlineSystem.desktop");
    {
        auto dialog = open(basicIni());
        auto* box = find<QCheckBox>(*dialog, "AutoRunMavoCb");
        EXPECT_FALSE(box->isChecked());
        box->setChecked(true);
        dialog->Save();
        EXPECT_TRUE(readFile(entry).contains("\nExec=\"" + paths::programPath().toUtf8() + "\"\n"));
    }
    {
        auto dialog = open(basicIni());
        auto* box = find<QCheckBox>(*dialog, "AutoRunMavoCb");
        EXPECT_TRUE(box->isChecked());
        box->setChecked(false);
        dialog->Save();
        EXPECT_FALSE(QFileInfo::exists(entry));
    }
}

// A start-up entry that cannot be written is said in place of "Saved Successfully!!"; the
// settings files are saved all the same.
TEST_F(ConfigDialog, AStartUpEntryThatCannotBeWrittenIsSaidInsteadOfSuccess)
{
    const LockedFolder lock(registry::autostartFolder());
    if (!lock.active())
        GTEST_SKIP() << "neither the immutable flag nor permissions can lock a folder here for this user";
    auto dialog = open(basicIni());
    find<QCheckBox>(*dialog, "AutoRunMavoCb")->setChecked(true);
    find<QLineEdit>(*dialog, "IDHandleEd")->setText(QStringLiteral("Q7"));
    dialog->Save();
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("Auto Run, \"Auto-Run MAVO when Windows starts\": the start-up entry \"%1\" "
                                         "could not be written.\n\nThe other settings were saved.")
                              .arg(registry::autostartFolder() + QStringLiteral("/RemoteVynlineSystem.desktop"))});
    EXPECT_FALSE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Global"), QStringLiteral("IDHandle")), QStringLiteral("Q7"));
}

TEST_F(ConfigDialog, RefreshShowsOutsideChangesAndKeepsTheStartUpBox)
{
    auto dialog = open(basicIni() + "[Global]\r\nIDHandle=OLD\r\n");
    auto* startUp = find<QCheckBox>(*dialog, "AutoRunMavoCb");
    startUp->setChecked(true);
    auto* idle = find<console::SpinEdit>(*dialog, "edtEmpSyncIdleMins");
    idle->setText(QStringLiteral("77"));
    SetIniStr(MainIniName, QStringLiteral("Global"), QStringLiteral("IDHandle"), QStringLiteral("NEW"));
    SetIniStr(MainIniName, QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartTime"), QStringLiteral("18:20"));

    find<QPushButton>(*dialog, "RefreshBtn")->click();
    EXPECT_EQ(find<QLineEdit>(*dialog, "IDHandleEd")->text(), QStringLiteral("NEW"));
    EXPECT_EQ(find<console::TimeField>(*dialog, "opfEmpSyncReStartTime")->time(), QTime(18, 20));
    EXPECT_EQ(idle->text(), QStringLiteral("15")); // the unsaved edit is gone
    EXPECT_TRUE(startUp->isChecked());
    EXPECT_FALSE(QFileInfo::exists(registry::autostartFolder() + QStringLiteral("/RemoteVynlineSystem.desktop")));
}

TEST_F(ConfigDialog, TheTestGroupShowsOnlyInTestMode)
{
    {
        auto dialog = open(basicIni());
        EXPECT_TRUE(find<QGroupBox>(*dialog, "TestForNoCallInGroup")->isHidden());
    }
    writeFile(host + QStringLiteral("/MavoTestSetup.ini"), "[TestData]\r\nTestSiteId=12\r\n");
    auto dialog = open(basicIni());
    EXPECT_FALSE(find<QGroupBox>(*dialog, "TestForNoCallInGroup")->isHidden());
    EXPECT_EQ(find<console::SpinEdit>(*dialog, "edTestSiteId")->text(), QStringLiteral("12"));
    EXPECT_TRUE(find<QWidget>(*dialog, "SecondCompanyGroup")->isHidden());
    EXPECT_TRUE(find<QWidget>(*dialog, "Cpy2RequiredRadioCb")->isHidden());
}

TEST_F(ConfigDialog, ThePasswordIsInNoControl)
{
    auto dialog = open(basicIni() + "[User]\r\nUserName=guard\r\npwd=" + Encrypt(QStringLiteral("Pw9!x")).toUtf8()
                       + "\r\nRember=1\r\n");
    ASSERT_EQ(GlbPassword, QStringLiteral("Pw9!x"));
    QStringList shown;
    for (const QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        shown << edit->text() << edit->placeholderText();
    for (const QLabel* text : dialog->findChildren<QLabel*>())
        shown << text->text();
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        shown << button->text();
    for (const QString& text : shown) {
        EXPECT_FALSE(text.contains(GlbPassword)) << text.toStdString();
        EXPECT_FALSE(text.contains(Encrypt(GlbPassword))) << text.toStdString();
    }
}

TEST_F(ConfigDialog, LongStoredTextsAreShownAndSavedWhole)
{
    const QString longFolder = root + QStringLiteral("/") + QString(120, QLatin1Char('d')) + QStringLiteral("/");
    QDir().mkpath(longFolder);
    auto dialog = open("[Global]\r\nIDHandle=ABCDEFG\r\nLogFilePath=" + longFolder.toUtf8() + "\r\n");
    EXPECT_EQ(find<QLineEdit>(*dialog, "IDHandleEd")->text(), QStringLiteral("ABCDEFG"));
    dialog->Save();
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Global"), QStringLiteral("IDHandle")), QStringLiteral("ABCDEFG"));
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Global"), QStringLiteral("LogFilePath")), longFolder);
}

TEST_F(ConfigDialog, ClosingSavesNothingAndReopeningStartsOnTheFirstPage)
{
    auto dialog = open(basicIni());
    const QByteArray before = readFile(MainIniName);
    find<QTabWidget>(*dialog, "PageControl")->setCurrentIndex(3);
    find<console::SpinEdit>(*dialog, "edtEmpSyncIdleMins")->setText(QStringLiteral("99"));
    find<QPushButton>(*dialog, "CloseBtn")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(readFile(MainIniName), before);
    dialog->show();
    EXPECT_EQ(find<QTabWidget>(*dialog, "PageControl")->currentIndex(), 0);
    EXPECT_EQ(find<console::SpinEdit>(*dialog, "edtEmpSyncIdleMins")->text(), QStringLiteral("15"));
}

TEST_F(ConfigDialog, TimeButtonsOpenThePickerOnTheirFieldInTheirClock)
{
    struct Case {
        const char* field;
        bool military;
        QString hourItem;
        QTime picked;
    };
    const Case cases[] = {
        {"opfEmpSyncReStartTime", false, QStringLiteral("3 pm"), QTime(15, 7)},
        {"opfUlexWebHandlerReStartTime", false, QStringLiteral("12 am"), QTime(0, 7)},
        {"edtCanAutoUpdateEndTime", false, QStringLiteral("12 pm"), QTime(12, 7)},
        {"edtCheckForUpdatesPeriod", true, QStringLiteral("03"), QTime(3, 7)},
    };
    auto dialog =
        open(basicIni() + "[Setup]\r\nEmpSyncReStart=1\r\nUlexWebHandlerReStart=1\r\nAutoUpdatesEnabled=1\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        bool military = !c.military;
        QTimer::singleShot(0, dialog.get(), [&] {
            auto* picker = qobject_cast<TfrmSelTimeForm*>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            military = picker->MilitaryTimeFormat;
            const QList<QListWidgetItem*> hour = picker->HrsLBx->findItems(c.hourItem, Qt::MatchExactly);
            ASSERT_EQ(hour.size(), 1);
            picker->HrsLBx->setCurrentItem(hour.first());
            picker->MinsLbx->setCurrentRow(7);
            picker->accept();
        });
        find<QToolButton>(*dialog, (std::string(c.field) + "Btn").c_str())->click();
        EXPECT_EQ(military, c.military);
        EXPECT_EQ(find<console::TimeField>(*dialog, c.field)->time(), c.picked);
    }
    dialog->Save();
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Setup"), QStringLiteral("CheckForUpdatesPeriod")),
              QStringLiteral("03:07"));
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Setup"), QStringLiteral("UlexWebHandlerReStartTime")),
              QStringLiteral("00:07"));
}

namespace {

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
}

// A MAVO.INI with every switch on (and NUV integrated), so that every control is enabled.
QByteArray everythingOnIni(const QString& logs, const QString& host)
{
    QByteArray ini = keptMavoIniInWrittenForm(logs, host);
    ini.replace("=0\r\n", "=1\r\n");
    ini.replace("NotIntegrated=1", "NotIntegrated=0");
    return ini;
}

// The object names of one "Check Ins" or "Check Outs" group, in reading order.
QStringList callSideStops(const QString& side, const QString& edge)
{
    QStringList stops = {QStringLiteral("Ed%1EarlyBefore%2Time").arg(side, edge),
                         QStringLiteral("Ed%1LateAfter%2Time").arg(side, edge),
                         QStringLiteral("Ed%1EarlyBeforeGraceTime").arg(side),
                         QStringLiteral("Ed%1LateAfterGraceTime").arg(side),
                         QStringLiteral("ck%1SchOnTime").arg(side),
                         QStringLiteral("Ck%1SchEarly").arg(side),
                         QStringLiteral("Ck%1SchLate").arg(side)};
    for (const char* when : {"Early", "Late"}) {
        const QString prefix = QStringLiteral("Ck%1Sch%2").arg(side, QLatin1String(when));
        stops << prefix + QStringLiteral("UpdPay") << prefix + QStringLiteral("UpdOnly")
              << prefix + QStringLiteral("UpdTime") << prefix + QStringLiteral("UpdBill")
              << prefix + QStringLiteral("Rounded")
              << QStringLiteral("Ed%1Sch%2RoundedToTime").arg(side, QLatin1String(when));
    }
    stops << QStringLiteral("Ck%1SndTxtEarly").arg(side) << QStringLiteral("ck%1SndTxtLate").arg(side)
          << QStringLiteral("ck%1SndTxtNotCallInAdmin").arg(side) << QStringLiteral("Ed%1SndNotCallinTime").arg(side)
          << QStringLiteral("Ed%1SndNotCallinUpToTime").arg(side) << QStringLiteral("ck%1SndTxtNotCallInEmp").arg(side);
    return stops;
}

// What the Tab key reaches, as a person reads each page: the groups in their columns, each
// group's rows from the top, each row from the left; a time field and then its "..." button.
QList<QStringList> pagesInReadingOrder()
{
    QStringList general;
    for (const auto& [idle, restart, time, memory, limit] :
         {std::array{"edtUlexWebHandlerIdleMins", "cbxUlexWebHandlerReStart", "opfUlexWebHandlerReStartTime",
                     "cbxUlHnMemLogging", "edUlHnMemLogRestartLimit"},
          std::array{"edtNuvActyHandlerIdleMins", "cbxNuvActyHandlerReStart", "opfNuvActyHandlerReStartTime",
                     "cbxAvHnMemLogging", "edAvHnMemLogRestartLimit"},
          std::array{"edtEmpSyncIdleMins", "cbxEmpSyncReStart", "opfEmpSyncReStartTime", "cbxCwHnMemLogging",
                     "edCwHnMemLogRestartLimit"}})
        general << QLatin1String(idle) << QLatin1String(restart) << QLatin1String(time)
                << QLatin1String(time) + QStringLiteral("Btn") << QLatin1String(memory) << QLatin1String(limit);
    general << QStringLiteral("IDHandleEd") << QStringLiteral("LogFileDirEd") << QStringLiteral("LogFileDirBrowseBtn")
            << QStringLiteral("AutoChangeLogWhenOverLoadCb") << QStringLiteral("MaximumLogKiloBytesEd")
            << QStringLiteral("MaxLogFilesToKeepEd") << QStringLiteral("AutoRunMavoCb")
            << QStringLiteral("AutoRunHandlersCb") << QStringLiteral("cbxAutoUpdatesEnabled")
            << QStringLiteral("edtCanAutoUpdateStartTime") << QStringLiteral("edtCanAutoUpdateStartTimeBtn")
            << QStringLiteral("edtCanAutoUpdateEndTime") << QStringLiteral("edtCanAutoUpdateEndTimeBtn")
            << QStringLiteral("edtCheckForUpdatesPeriod") << QStringLiteral("edtCheckForUpdatesPeriodBtn");
    const QStringList databases = {QStringLiteral("FirstCpyNameEd"), QStringLiteral("FirstCpyDBNameEd"),
                                   QStringLiteral("FirstCpyDBBrowseBtn"), QStringLiteral("edTestSiteId")};
    const QStringList callProcessing =
        QStringList{QStringLiteral("IntegratedWithNUVCb")}
        + callSideStops(QStringLiteral("Ins"), QStringLiteral("Start"))
        + callSideStops(QStringLiteral("Outs"), QStringLiteral("End"))
        + QStringList{QStringLiteral("CkNotUpdSchNonAutNum"), QStringLiteral("CkSndMsgNonAutNum")};
    const QStringList monitor = {
        QStringLiteral("CheckinAutoDispatchReviewCb"),  QStringLiteral("CheckinManualDispatchReviewCb"),
        QStringLiteral("CheckOutAutoDispatchReviewCb"), QStringLiteral("CheckOutManualDispatchReviewCb"),
        QStringLiteral("CkPatrolCallRecords"),          QStringLiteral("ckOtherCallsRecords")};
    const QStringList advanced = {QStringLiteral("edLastEmpUpdTime"), QStringLiteral("edLastLandLineCallId"),
                                  QStringLiteral("AutoUpdateClientDataCb")};
    return {general, databases, callProcessing, monitor, advanced};
}

const QStringList commandBar = {QStringLiteral("SaveBtn"), QStringLiteral("RefreshBtn"), QStringLiteral("CloseBtn")};

// A control a person can reach with Tab: it takes focus by Tab itself (the text field inside a
// number or time field passes it on to that field) and is shown and enabled.
bool takesTab(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isVisible()
           && widget->isEnabled();
}

// What a control shows: its text, a number field's number, "1" or "0" for a box.
QString shownText(const QWidget* control)
{
    if (const auto* spin = qobject_cast<const console::SpinEdit*>(control))
        return spin->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(control))
        return line->text();
    if (const auto* check = qobject_cast<const QCheckBox*>(control))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    ADD_FAILURE() << "no such control";
    return {};
}

// Starting on the page's tab, presses Tab until the focus is back there; the object names met.
QStringList tabRound(TfrmMvynCfg& dialog, QTabWidget* pages, int page)
{
    pages->setCurrentIndex(page);
    pages->setFocus(Qt::TabFocusReason);
    QWidget* const start = dialog.focusWidget();
    QStringList met;
    for (int step = 0; step < 300 && dialog.focusWidget(); ++step) {
        press(dialog.focusWidget(), Qt::Key_Tab);
        if (dialog.focusWidget() == start)
            break;
        met << dialog.focusWidget()->objectName();
    }
    return met;
}

} // namespace

TEST_F(ConfigDialog, EnterInAFieldPressesNoButton)
{
    int pickers = 0;
    TfrmMvynCfg::setFolderPicker([&](QWidget*, const QString&) {
        ++pickers;
        return root;
    });
    auto dialog = open(keptMavoIniInWrittenForm(logs, host));
    const QByteArray before = readFile(MainIniName);
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }

    auto* pages = find<QTabWidget>(*dialog, "PageControl");
    const QList<QStringList> fields = {
        {QStringLiteral("IDHandleEd"), QStringLiteral("LogFileDirEd"), QStringLiteral("edtUlexWebHandlerIdleMins"),
         QStringLiteral("MaxLogFilesToKeepEd"), QStringLiteral("opfUlexWebHandlerReStartTime"),
         QStringLiteral("AutoChangeLogWhenOverLoadCb"), QStringLiteral("edtCheckForUpdatesPeriod")},
        {QStringLiteral("FirstCpyNameEd"), QStringLiteral("FirstCpyDBNameEd")},
        {QStringLiteral("EdInsEarlyBeforeStartTime"), QStringLiteral("ckInsSchOnTime")},
        {QStringLiteral("CkPatrolCallRecords")},
        {QStringLiteral("edLastEmpUpdTime")}};
    for (int page = 0; page < fields.size(); ++page) {
        pages->setCurrentIndex(page);
        for (const QString& name : fields[page]) {
            SCOPED_TRACE(name.toStdString());
            auto* field = dialog->findChild<QWidget*>(name);
            ASSERT_NE(field, nullptr);
            field->setFocus();
            press(field, Qt::Key_Return);
            press(field, Qt::Key_Enter);
            EXPECT_EQ(pickers, 0);
            EXPECT_TRUE(dialog->isVisible());
        }
    }
    EXPECT_TRUE(readFile(MainIniName) == before) << "Enter saved";
    EXPECT_FALSE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
    EXPECT_TRUE(dialogs.requests().isEmpty());
    EXPECT_EQ(find<QLineEdit>(*dialog, "LogFileDirEd")->text(), logs);
}

TEST_F(ConfigDialog, AValueNobodyEditedIsWrittenBackAsStored)
{
    const QString missingLogs = root + QStringLiteral("/not-mounted/logs/");
    struct Case {
        const char* label;
        QByteArray stored;   // the file opened and saved
        const char* control; // shows the value as `shown`, if given
        QString shown;
    };
    const QByteArray kept = keptMavoIniInWrittenForm(logs, host);
    const auto with = [&kept](const char* from, const QByteArray& to) {
        QByteArray ini = kept;
        EXPECT_TRUE(ini.contains(from)) << from;
        return ini.replace(from, to);
    };
    const QByteArray longId(100000, 'I');
    const Case cases[] = {
        {"number beyond its field's range", with("MaxLogFilesToKeep=12", "MaxLogFilesToKeep=99999"),
         "MaxLogFilesToKeepEd", QStringLiteral("99999")},
        {"tolerance below its field's range",
         with("AutoCheckinEarlyBeforeStartTime=15", "AutoCheckinEarlyBeforeStartTime=-5"), "EdInsEarlyBeforeStartTime",
         QStringLiteral("-5")},
        {"number the reader corrects", with("UlexWebIdlTime=4", "UlexWebIdlTime=0"), "edtUlexWebHandlerIdleMins",
         QStringLiteral("2")},
        {"size below the least", with("MaximumLogKiloBytes=2048", "MaximumLogKiloBytes=5"), "MaximumLogKiloBytesEd",
         QStringLiteral("10")},
        {"text longer than a line edit holds by default", with("IDHandle = AB12", "IDHandle = " + longId), "IDHandleEd",
         QString::fromLatin1(longId)},
        {"quoted text", with("IDHandle = AB12", "IDHandle = \"AB12\"  "), "IDHandleEd", QStringLiteral("AB12")},
        {"password that cannot be decoded", with("pwd=98.97.100.", "pwd=s3cret"), nullptr, {}},
        {"switch in another spelling", with("AutoRunHandlersEnabled=0", "AutoRunHandlersEnabled=yes"),
         "AutoRunHandlersCb", QStringLiteral("0")},
        {"log folder missing for the moment", keptMavoIniInWrittenForm(missingLogs, host), "LogFileDirEd",
         GlbExePath + QStringLiteral("Logs/")},
        {"Latin-1 text and no final line break", kept + "; Caf\xe9 \xab notes \xbb", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto dialog = open(c.stored);
        if (c.control) {
            const QString shown = shownText(dialog->findChild<QWidget*>(QString::fromLatin1(c.control)));
            EXPECT_TRUE(shown == c.shown) << shown.size() << " characters shown: " << shown.left(40).toStdString();
        }
        dialog->Save();
        EXPECT_TRUE(readFile(MainIniName) == c.stored) << "the file changed";
        dialog->Save();
        EXPECT_TRUE(readFile(MainIniName) == c.stored) << "the file changed on the second save";
    }
}

TEST_F(ConfigDialog, EditedValuesAreSavedWholeAndTheirKeysOnly)
{
    QByteArray stored = keptMavoIniInWrittenForm(logs, host);
    const QString longId(100000, QLatin1Char('I'));
    stored.replace("IDHandle = AB12", "IDHandle = " + longId.toLatin1());
    stored.replace("MaxLogFilesToKeep=12", "MaxLogFilesToKeep=99999");
    auto dialog = open(stored);

    // A long text is edited by hand: shortened it is kept whole; the typed limit still holds.
    auto* id = find<QLineEdit>(*dialog, "IDHandleEd");
    id->setFocus();
    press(id, Qt::Key_End);
    press(id, Qt::Key_Backspace);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("J"));
    QApplication::sendEvent(id, &typed);
    EXPECT_EQ(id->text().size(), longId.size() - 1);
    // A number above its field's range, stepped down: the arrow brings it to the range's end.
    find<console::SpinEdit>(*dialog, "MaxLogFilesToKeepEd")->stepBy(-1);
    dialog->Save();

    QByteArray expected = stored;
    expected.replace("IDHandle = " + longId.toLatin1(), "IDHandle = " + longId.chopped(1).toLatin1());
    expected.replace("MaxLogFilesToKeep=99999", "MaxLogFilesToKeep=512");
    EXPECT_TRUE(readFile(MainIniName) == expected) << "not only the two edited keys changed";

    // An edit taken back after a save is a change of its own, and is saved.
    id->setText(longId);
    dialog->Save();
    expected.replace("IDHandle = " + longId.chopped(1).toLatin1(), "IDHandle = " + longId.toLatin1());
    EXPECT_TRUE(readFile(MainIniName) == expected) << "the edit taken back was not saved";
}

TEST_F(ConfigDialog, TabGoesThroughEachPageInReadingOrderThenTheCommandBar)
{
    writeFile(host + QStringLiteral("/MavoTestSetup.ini"), "[TestData]\r\nTestSiteId=4\r\n");
    auto dialog = open(everythingOnIni(logs, host));
    auto* pages = find<QTabWidget>(*dialog, "PageControl");
    const QList<QStringList> expected = pagesInReadingOrder();
    ASSERT_EQ(expected.size(), pages->count());
    for (int page = 0; page < pages->count(); ++page) {
        SCOPED_TRACE(pages->tabText(page).toStdString());
        const QStringList met = tabRound(*dialog, pages, page);
        EXPECT_EQ(met, expected[page] + commandBar);
        // Nothing of the page is left out.
        for (const QWidget* control : pages->widget(page)->findChildren<QWidget*>()) {
            if (takesTab(control)) {
                EXPECT_EQ(met.count(control->objectName()), 1) << control->objectName().toStdString();
            }
        }
    }
}

TEST_F(ConfigDialog, ATimeFieldIsOneTabStopAndItsButtonTheNext)
{
    auto dialog = open(everythingOnIni(logs, host));
    for (console::TimeField* field : dialog->findChildren<console::TimeField*>()) {
        SCOPED_TRACE(field->objectName().toStdString());
        auto* button = find<QToolButton>(*dialog, (field->objectName() + QStringLiteral("Btn")).toLatin1().constData());
        field->setFocus(Qt::TabFocusReason);
        press(field, Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), button);
        press(button, Qt::Key_Tab);
        EXPECT_NE(dialog->focusWidget(), field);
        EXPECT_NE(dialog->focusWidget(), button);
        press(dialog->focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(dialog->focusWidget(), button);
        press(button, Qt::Key_Backtab);
        EXPECT_EQ(dialog->focusWidget(), field);
        press(field, Qt::Key_Backtab);
        EXPECT_NE(dialog->focusWidget(), field);
    }
}

TEST_F(ConfigDialog, OnAScreenTooSmallForItThePagesScrollAndTabBringsEachControlIntoView)
{
    auto dialog = open(everythingOnIni(logs, host));
    const QRect available = dialog->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(dialog->frameGeometry()))
        << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height() << " on a screen of "
        << available.width() << "x" << available.height();
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (commandBar.contains(button->objectName())) {
            EXPECT_TRUE(dialog->rect().contains(QRect(button->mapTo(dialog.get(), QPoint()), button->size())));
        }
    }

    auto* pages = find<QTabWidget>(*dialog, "PageControl");
    for (int page = 0; page < pages->count(); ++page) {
        SCOPED_TRACE(pages->tabText(page).toStdString());
        pages->setCurrentIndex(page);
        pages->setFocus(Qt::TabFocusReason);
        auto* scroller = qobject_cast<QScrollArea*>(pages->widget(page));
        ASSERT_NE(scroller, nullptr);
        for (int step = 0; step < 300; ++step) {
            press(dialog->focusWidget(), Qt::Key_Tab);
            QWidget* control = dialog->focusWidget();
            if (!scroller->isAncestorOf(control))
                break; // on to the command bar
            // Whole in view, or, when wider than the view (a field that stretches), from its start.
            const QRect inView(control->mapTo(scroller->viewport(), QPoint()), control->size());
            const QRect view = scroller->viewport()->rect();
            EXPECT_TRUE(view.contains(inView) || (inView.width() > view.width() && view.contains(inView.topLeft())))
                << control->objectName().toStdString() << " at " << inView.x() << "," << inView.y() << " "
                << inView.width() << "x" << inView.height() << " in a view of " << view.width() << "x" << view.height();
        }
    }
}

namespace {

// Types `text` into the focused field, key by key, over what it held.
void typeOver(QWidget* field, const QString& text)
{
    field->setFocus(Qt::TabFocusReason);
    press(field, Qt::Key_A, Qt::ControlModifier);
    press(field, Qt::Key_Delete);
    for (const QChar ch : text) {
        QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &down);
        QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &up);
    }
}

} // namespace

// As a person does it: types into the field, leaves it for the Save button and clicks it. No
// field puts back another value on leaving (the log size typed below its least stays 5, not
// the 2048 it held), and what is refused is said, field by field, with nothing saved.
TEST_F(ConfigDialog, WhatIsTypedStaysAsTypedAndIsRefusedWhenUnusable)
{
    auto dialog = open(keptMavoIniInWrittenForm(logs, host));
    const QByteArray before = readFile(MainIniName);
    auto* save = find<QPushButton>(*dialog, "SaveBtn");
    struct Case {
        const char* control;
        QString typed;
        QString field; // as the refusal names it
    };
    const Case cases[] = {
        {"edtUlexWebHandlerIdleMins", QStringLiteral("abc"), QStringLiteral("ULEX Web Handler Settings, Idling time")},
        {"MaximumLogKiloBytesEd", QStringLiteral("5"),
         QStringLiteral("ID and Log, When the Current Log File Size is greater than")},
        {"MaxLogFilesToKeepEd", QStringLiteral("0"), QStringLiteral("ID and Log, Maximum log files to keep")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        ui::Script script;
        auto* field = find<console::SpinEdit>(*dialog, c.control);
        const QString shown = field->text();
        typeOver(field, c.typed);
        save->setFocus(Qt::MouseFocusReason); // leaving the field
        EXPECT_EQ(field->text(), c.typed);
        save->click();
        ASSERT_EQ(script.texts().size(), 1);
        EXPECT_TRUE(script.texts().first().startsWith(c.field + QStringLiteral(": ")))
            << script.texts().first().toStdString();
        EXPECT_TRUE(script.texts().first().endsWith(QStringLiteral("\n\nNothing was saved.")));
        EXPECT_EQ(field->text(), c.typed);
        EXPECT_TRUE(readFile(MainIniName) == before) << "MAVO.INI changed";
        EXPECT_FALSE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
        typeOver(field, shown);
    }
    // Put right, the same fields save what was typed.
    typeOver(find<console::SpinEdit>(*dialog, "MaximumLogKiloBytesEd"), QStringLiteral("10"));
    save->click();
    EXPECT_EQ(GetIniStr(MainIniName, QStringLiteral("Setup"), QStringLiteral("MaximumLogKiloBytes")),
              QStringLiteral("10"));
    EXPECT_TRUE(find<QLabel>(*dialog, "asmSaveSucess")->isVisible());
}
