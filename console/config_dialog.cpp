#include "console/config_dialog.h"

#include "common/strings.h"
#include "console/auto_run.h"
#include "console/config_dialog_controls.h"
#include "console/console_routines.h"
#include "console/floating_notice.h"
#include "console/settings_writer.h"
#include "console/spin_edit.h"
#include "console/time_field.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"
#include "settings/global_settings.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHideEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

namespace {

TfrmMvynCfg::FolderPicker& folderPicker()
{
    static TfrmMvynCfg::FolderPicker picker;
    return picker;
}

QString pickFolder(QWidget* parent, const QString& startFolder)
{
    if (folderPicker())
        return folderPicker()(parent, startFolder);
    return QFileDialog::getExistingDirectory(parent, QString(), startFolder);
}

void setFloor(console::SpinEdit* edit, bool below, int floor)
{
    if (below)
        edit->setText(QString::number(floor));
}

} // namespace

TfrmMvynCfg::TfrmMvynCfg(QWidget* parent) : QDialog(parent), c(std::make_unique<Controls>())
{
    setObjectName(QStringLiteral("frmMvynCfg"));
    setWindowTitle(QStringLiteral("Remote Vynline System Setup"));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    buildPages();
    connectRules();
}

TfrmMvynCfg::~TfrmMvynCfg() = default;

void TfrmMvynCfg::setFolderPicker(FolderPicker picker)
{
    folderPicker() = std::move(picker);
}

void TfrmMvynCfg::connectRules()
{
    Controls& k = *c;
    connect(k.saveBtn, &QPushButton::clicked, this, &TfrmMvynCfg::Save);
    connect(k.refreshBtn, &QPushButton::clicked, this, &TfrmMvynCfg::Refresh);
    connect(k.closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(k.LogFileDirBrowseBtn, &QPushButton::clicked, this,
            [this] { browseFolder(c->LogFileDirEd, QStringLiteral("Directory not found, please try again")); });

    for (QCheckBox* box : k.ruleBoxes)
        connect(box, &QCheckBox::toggled, this, &TfrmMvynCfg::SetBtnsAndLabels);

    // Floors applied after a step down.
    const auto floorBelow = [this](console::SpinEdit* edit, int below, int floor) {
        connect(edit, &console::SpinEdit::downClicked, this,
                [edit, below, floor] { setFloor(edit, edit->numberOrZero() < below, floor); });
    };
    floorBelow(k.edTestSiteId, 0, 0);
    floorBelow(k.nuvActy.idleMins, 1, 1);
    floorBelow(k.ulexWeb.idleMins, 1, 1);
    floorBelow(k.empSync.idleMins, 10, 10);
    for (const Controls::Handler* h : {&k.ulexWeb, &k.nuvActy, &k.empSync})
        floorBelow(h->memLogRestartLimit, 3, 3);
    for (const Controls::CallSide* s : {&k.ins, &k.outs}) {
        for (console::SpinEdit* edit :
             {s->earlyBeforeStart, s->lateAfterStart, s->earlyBeforeGrace, s->lateAfterGrace, s->early.roundedToTime,
              s->late.roundedToTime, s->notCallinTime, s->notCallinUpToTime})
            floorBelow(edit, 0, 0);
    }
}

void TfrmMvynCfg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    if (!parentWidget()) {
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    c->pages->setCurrentIndex(0);
    AllowSetBtnsAndLabels = false;
    GlobalsToScreen();
    LoadAutoRunFromRegistry();
    AllowSetBtnsAndLabels = true;
    SetBtnsAndLabels();
}

void TfrmMvynCfg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (event->spontaneous())
        return; // minimised: the edits stay
    // The next showing loads the controls again and opens on the first page.
    m_opened = false;
    c->pages->setCurrentIndex(0);
}

void TfrmMvynCfg::GlobalsToScreen()
{
    const Controls& k = *c;
    for (const auto& b : k.spins)
        b.edit->setText(QString::number(*b.global));
    for (const auto& b : k.numbers)
        b.box->setValue(*b.global);
    for (const auto& b : k.times)
        b.field->setTimeValue(*b.global);
    for (const auto& b : k.texts)
        b.edit->setText(*b.global);
    for (const auto& b : k.checks)
        b.box->setChecked(b.inverted ? !*b.global : *b.global);
    k.edLastEmpUpdTime->setText(GlbLastUpdateTime);
    k.edLastLandLineCallId->setText(GlbLandLineCallId);
}

void TfrmMvynCfg::ScreenToGlobals()
{
    const Controls& k = *c;
    // The tolerances have no fallback: one that is not a number stops the save before any
    // setting changes, so memory never holds half a save.
    for (const auto& b : k.spins) {
        bool ok = false;
        b.edit->number(&ok);
        if (!ok && !b.fallback)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(b.edit->text()));
    }

    for (const auto& b : k.spins) {
        bool ok = false;
        const int value = b.edit->number(&ok);
        *b.global = ok ? value : *b.fallback;
    }
    for (const auto& b : k.numbers)
        *b.global = b.box->value();
    for (const auto& b : k.times)
        *b.global = b.field->timeValue();
    for (const auto& b : k.texts)
        *b.global = b.trimmed ? strings::trimControls(b.edit->text()) : b.edit->text();
    for (const auto& b : k.checks)
        *b.global = b.inverted ? !b.box->isChecked() : b.box->isChecked();
}

void TfrmMvynCfg::SetBtnsAndLabels()
{
    if (!AllowSetBtnsAndLabels)
        return;
    AllowSetBtnsAndLabels = false;
    Controls& k = *c;

    GlbIsAltDatabaseEnabled = k.Cpy2RequiredRadioCb->isChecked();
    k.secondCompanyGroup->setEnabled(GlbIsAltDatabaseEnabled);

    const bool logSizes = k.AutoChangeLogWhenOverLoadCb->isChecked();
    k.MaximumLogKiloBytesEd->setEnabled(logSizes);
    k.MaxLogFilesToKeepEd->setEnabled(logSizes);

    for (const Controls::Handler* h : {&k.ulexWeb, &k.nuvActy, &k.empSync}) {
        h->reStartTime->setEnabled(h->reStart->isChecked());
        h->reStartTimeBtn->setEnabled(h->reStart->isChecked());
        h->memLogRestartLimit->setEnabled(h->memLogging->isChecked());
    }

    const bool updates = k.cbxAutoUpdatesEnabled->isChecked();
    for (QWidget* w :
         {static_cast<QWidget*>(k.edtCanAutoUpdateStartTime), static_cast<QWidget*>(k.edtCanAutoUpdateEndTime),
          static_cast<QWidget*>(k.edtCheckForUpdatesPeriod)})
        w->setEnabled(updates);
    for (console::AttachedButton* button : k.updateTimeBtns)
        button->setEnabled(updates);

    const bool integrated = k.IntegratedWithNUVCb->isChecked();
    for (const Controls::CallSide* s : {&k.ins, &k.outs}) {
        const bool notices = s->notCallInAdmin->isChecked() || s->notCallInEmp->isChecked();
        s->notCallinTime->setEnabled(integrated && notices);
        s->notCallinUpToTime->setEnabled(integrated && notices);

        const auto payroll = [integrated](const Controls::Payroll& p, bool marked) {
            const bool pay = integrated && marked;
            p.updPay->setEnabled(pay);
            const bool dependents = pay && p.updPay->isChecked();
            for (QCheckBox* box : {p.updOnly, p.rounded, p.updTime, p.updBill})
                box->setEnabled(dependents);
            p.roundedToTime->setEnabled(dependents && p.rounded->isChecked());
        };
        payroll(s->early, s->schOnTime->isChecked() || s->schEarly->isChecked());
        payroll(s->late, s->schOnTime->isChecked() || s->schLate->isChecked());

        for (QWidget* w : {static_cast<QWidget*>(s->schOnTime), static_cast<QWidget*>(s->schEarly),
                           static_cast<QWidget*>(s->schLate), static_cast<QWidget*>(s->sndTxtEarly),
                           static_cast<QWidget*>(s->sndTxtLate), static_cast<QWidget*>(s->notCallInAdmin),
                           static_cast<QWidget*>(s->notCallInEmp), static_cast<QWidget*>(s->earlyBeforeStart),
                           static_cast<QWidget*>(s->lateAfterStart), static_cast<QWidget*>(s->earlyBeforeGrace),
                           static_cast<QWidget*>(s->lateAfterGrace)})
            w->setEnabled(integrated);
    }
    k.CkNotUpdSchNonAutNum->setEnabled(integrated);
    k.CkSndMsgNonAutNum->setEnabled(integrated);

    k.testGroup->setVisible(GlbTestMode);
    AllowSetBtnsAndLabels = true;
}

void TfrmMvynCfg::LoadAutoRunFromRegistry()
{
    c->AutoRunMavoCb->setChecked(console::autoRunEnabled());
}

void TfrmMvynCfg::SaveAutoRunToRegistry()
{
    console::setAutoRun(c->AutoRunMavoCb->isChecked(), paths::programPath());
}

void TfrmMvynCfg::Save()
{
    ScreenToGlobals();
    WriteGlbToIni();
    SaveAutoRunToRegistry();
    c->asmSaveSucess->showMessage(QStringLiteral("<P align=\"center\">Saved Successfully!!</P>"), 3000);
}

void TfrmMvynCfg::Refresh()
{
    ReadIniToGlb();
    GlobalsToScreen();
}

void TfrmMvynCfg::browseFolder(QLineEdit* field, const QString& missingText)
{
    const QString chosen = pickFolder(this, strings::trimControls(field->text()));
    if (chosen.isEmpty())
        return;
    if (paths::dirExists(chosen)) {
        field->setText(InclTrailingBackslash(chosen));
        return;
    }
    ui::Request request;
    request.icon = ui::Icon::Question;
    request.text = missingText;
    request.buttons = ui::Ok;
    request.parent = this;
    ui::ask(request);
    field->clear();
}
