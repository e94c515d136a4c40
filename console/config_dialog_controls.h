#pragma once

// The configuration dialog's controls and the bindings between them and the global settings;
// shared by the dialog's page builder and its logic, not by anyone else.

#include "common/datetime.h"
#include "console/config_dialog.h"
#include "console/settings_writer.h"

#include <QList>
#include <QTime>

#include <limits>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace console {
class AttachedButton;
class FloatingNotice;
class SpinEdit;
class TimeField;
} // namespace console

struct TfrmMvynCfg::Controls {
    // One handler's group on the "General" page.
    struct Handler {
        console::SpinEdit* idleMins = nullptr;
        QCheckBox* reStart = nullptr;
        console::TimeField* reStartTime = nullptr;
        console::AttachedButton* reStartTimeBtn = nullptr;
        QCheckBox* memLogging = nullptr;
        console::SpinEdit* memLogRestartLimit = nullptr;
    };
    // The payroll switches of one side (before or after the start or end time).
    struct Payroll {
        QCheckBox* updPay = nullptr;
        QCheckBox* updOnly = nullptr;
        QCheckBox* rounded = nullptr;
        console::SpinEdit* roundedToTime = nullptr;
        QCheckBox* updTime = nullptr;
        QCheckBox* updBill = nullptr;
    };
    // The "Check Ins" or "Check Outs" group.
    struct CallSide {
        console::SpinEdit* earlyBeforeStart = nullptr;
        console::SpinEdit* lateAfterStart = nullptr;
        console::SpinEdit* earlyBeforeGrace = nullptr;
        console::SpinEdit* lateAfterGrace = nullptr;
        QCheckBox* schOnTime = nullptr;
        QCheckBox* schEarly = nullptr;
        QCheckBox* schLate = nullptr;
        Payroll early;
        Payroll late;
        QCheckBox* sndTxtEarly = nullptr;
        QCheckBox* sndTxtLate = nullptr;
        QCheckBox* notCallInAdmin = nullptr;
        console::SpinEdit* notCallinTime = nullptr;
        console::SpinEdit* notCallinUpToTime = nullptr;
        QCheckBox* notCallInEmp = nullptr;
    };

    QTabWidget* pages = nullptr;
    QPushButton* saveBtn = nullptr;
    QPushButton* refreshBtn = nullptr;
    QPushButton* closeBtn = nullptr;
    console::FloatingNotice* asmSaveSucess = nullptr;

    // General
    Handler ulexWeb;
    Handler nuvActy;
    Handler empSync;
    QLineEdit* IDHandleEd = nullptr;
    QLineEdit* LogFileDirEd = nullptr;
    QPushButton* LogFileDirBrowseBtn = nullptr;
    QCheckBox* AutoChangeLogWhenOverLoadCb = nullptr;
    console::SpinEdit* MaximumLogKiloBytesEd = nullptr;
    console::SpinEdit* MaxLogFilesToKeepEd = nullptr;
    QCheckBox* AutoRunMavoCb = nullptr;
    QCheckBox* AutoRunHandlersCb = nullptr;
    QCheckBox* cbxAutoUpdatesEnabled = nullptr;
    console::TimeField* edtCanAutoUpdateStartTime = nullptr;
    console::TimeField* edtCanAutoUpdateEndTime = nullptr;
    console::TimeField* edtCheckForUpdatesPeriod = nullptr;
    QList<console::AttachedButton*> updateTimeBtns;

    // Databases
    QLineEdit* FirstCpyDBNameEd = nullptr;
    QPushButton* FirstCpyDBBrowseBtn = nullptr;
    QLineEdit* SecondCpyDBNameEd = nullptr;
    QPushButton* SecondCpyDBBrowseBtn = nullptr;
    QGroupBox* secondCompanyGroup = nullptr;
    QCheckBox* Cpy2RequiredRadioCb = nullptr;
    QGroupBox* testGroup = nullptr;
    console::SpinEdit* edTestSiteId = nullptr;

    // Call Processing
    QCheckBox* IntegratedWithNUVCb = nullptr;
    QCheckBox* chkEnableSendSMS = nullptr;
    CallSide ins;
    CallSide outs;
    QCheckBox* CkNotUpdSchNonAutNum = nullptr;
    QCheckBox* CkSndMsgNonAutNum = nullptr;

    // Monitor Display
    QCheckBox* CheckinAutoDispatchReviewCb = nullptr;
    QCheckBox* CheckinManualDispatchReviewCb = nullptr;
    QCheckBox* CheckOutAutoDispatchReviewCb = nullptr;
    QCheckBox* CheckOutManualDispatchReviewCb = nullptr;
    QCheckBox* CkPatrolCallRecords = nullptr;
    QCheckBox* ckOtherCallsRecords = nullptr;

    // Advanced Settings
    QLineEdit* edLastEmpUpdTime = nullptr;
    QLineEdit* edLastLandLineCallId = nullptr;
    QCheckBox* AutoUpdateClientDataCb = nullptr;

    // Bindings to the global settings. `shown` is what the control showed when it was loaded
    // (or last saved): a control that still shows it was not edited, and its setting keeps its
    // value as stored, also a value outside the control's range.
    //
    // A number field takes the whole numbers from `lowest` to `highest` that its setting's key
    // also accepts (the limit of its row in the settings table): its arrows stop there, and Save
    // refuses any other text typed into it.
    struct SpinBinding {
        console::SpinEdit* edit;
        int* global;
        int lowest = std::numeric_limits<int>::min();
        int highest = std::numeric_limits<int>::max();
        QString shown = {};
    };
    struct CheckBinding {
        QCheckBox* box;
        bool* global;
        bool inverted = false;
        bool shown = false;
    };
    struct TimeBinding {
        console::TimeField* field;
        TDateTime* global;
        QTime shown = {};
    };
    struct TextBinding {
        QLineEdit* edit;
        QString* global;
        bool trimmed = false;
        QString shown = {};
    };
    QList<SpinBinding> spins;
    QList<CheckBinding> checks;
    QList<TimeBinding> times;
    QList<TextBinding> texts;
    // Boxes whose change runs the enabling rules.
    QList<QCheckBox*> ruleBoxes;
    // The settings as loaded (or last saved): Save writes only the keys that changed since.
    SettingsBaseline baseline;
};
