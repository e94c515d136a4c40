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
#include "settings/glb/database_setup.h"
#include "settings/glb/host_files.h"
#include "settings/global_settings.h"
#include "settings/settings_table.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <limits>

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

// The control's name as a person sees it: its caption (the label whose buddy it is) in its group.
QString shownName(const QWidget* control)
{
    QString caption;
    for (const QLabel* label : control->window()->findChildren<QLabel*>())
        if (label->buddy() == control)
            caption = strings::trimControls(label->text()).remove(QLatin1Char('&'));
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    for (const QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            const QString title = strings::trimControls(group->title());
            return caption.isEmpty() ? title : title + QStringLiteral(", ") + caption;
        }
    }
    return caption.isEmpty() ? control->objectName() : caption;
}

// Why `value` may not be saved from `control` into `global`: the programs would read it as
// another value (the row's limit in the settings table). Empty when they read it as it is.
QString replacedValue(const QWidget* control, const int* global, int value)
{
    const settings::Key* key = settings::keyOf(global);
    if (!key)
        return {};
    const int used = settings::valueRead(*key, value);
    if (used == value)
        return {};
    const settings::Accepted range = settings::accepted(*key);
    const QString allowed = range.highest == std::numeric_limits<int>::max()
                                ? QStringLiteral("%1 or more").arg(range.lowest)
                                : QStringLiteral("from %1 to %2").arg(range.lowest).arg(range.highest);
    return QStringLiteral("%1: %2 would not be used; the programs would use %3 instead. Enter a whole number %4.\n\n"
                          "Nothing was saved.")
        .arg(shownName(control))
        .arg(value)
        .arg(used)
        .arg(allowed);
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
    const auto browseWith = [this](QPushButton* button, QLineEdit* field, const QString& missingText) {
        connect(button, &QPushButton::clicked, this, [this, field, missingText] { browseFolder(field, missingText); });
    };
    browseWith(k.LogFileDirBrowseBtn, k.LogFileDirEd, QStringLiteral("Directory not found, please try again"));
    const QString missingDatabaseFolder = QStringLiteral("Directory not found, please verify directory");
    browseWith(k.FirstCpyDBBrowseBtn, k.FirstCpyDBNameEd, missingDatabaseFolder);
    browseWith(k.SecondCpyDBBrowseBtn, k.SecondCpyDBNameEd, missingDatabaseFolder);

    for (QCheckBox* box : k.ruleBoxes)
        connect(box, &QCheckBox::toggled, this, &TfrmMvynCfg::SetBtnsAndLabels);

    // A field whose setting has a limit in the settings table stops where the programs would
    // replace its value: its arrows go no lower (and no higher) than they accept, and a number
    // box's range is narrowed to it.
    for (const Controls::SpinBinding& b : k.spins) {
        const settings::Key* key = settings::keyOf(b.global);
        if (!key || key->limit.rule == settings::Limit::Rule::None)
            continue;
        const settings::Accepted range = settings::accepted(*key);
        console::SpinEdit* edit = b.edit;
        connect(edit, &console::SpinEdit::downClicked, this,
                [edit, range] { setFloor(edit, edit->numberOrZero() < range.lowest, range.lowest); });
        connect(edit, &console::SpinEdit::upClicked, this,
                [edit, range] { setFloor(edit, edit->numberOrZero() > range.highest, range.highest); });
    }
    for (const Controls::NumberBinding& b : k.numbers) {
        if (const settings::Key* key = settings::keyOf(b.global)) {
            const settings::Accepted range = settings::accepted(*key);
            b.box->setRange(std::max(b.box->minimum(), range.lowest), std::min(b.box->maximum(), range.highest));
        }
    }

    // Floors of their own, applied after a step down.
    const auto floorBelow = [this](console::SpinEdit* edit, int below, int floor) {
        connect(edit, &console::SpinEdit::downClicked, this,
                [edit, below, floor] { setFloor(edit, edit->numberOrZero() < below, floor); });
    };
    floorBelow(k.edTestSiteId, 0, 0);
    for (const Controls::Handler* h : {&k.ulexWeb, &k.nuvActy, &k.empSync})
        floorBelow(h->memLogRestartLimit, 3, 3);
    for (const Controls::CallSide* s : {&k.ins, &k.outs}) {
        for (console::SpinEdit* edit :
             {s->earlyBeforeStart, s->lateAfterStart, s->earlyBeforeGrace, s->lateAfterGrace, s->early.roundedToTime,
              s->late.roundedToTime, s->notCallinTime, s->notCallinUpToTime})
            floorBelow(edit, 0, 0);
    }
}

void TfrmMvynCfg::setVisible(bool visible)
{
    // Sized before it shows, so that it is placed (centred) at the size it shows with.
    if (visible && !isVisible())
        fitToScreen();
    QDialog::setVisible(visible);
}

void TfrmMvynCfg::fitToScreen()
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The window manager's frame: known once the window has been shown, else a title bar and
    // borders are allowed for.
    QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isEmpty())
        frame = QSize(16, 40);
    const QSize room = available.size() - frame;
    resize(layout()->totalSizeHint().boundedTo(room).expandedTo(minimumSizeHint()).boundedTo(room));
}

void TfrmMvynCfg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen()) {
        // Whole on the screen: centred over the main window or the screen, moved in where it
        // would stick out.
        const QRect available = screen->availableGeometry();
        QRect placed = frameGeometry(); // a window's position is its frame's
        placed.moveCenter(parentWidget() ? parentWidget()->window()->frameGeometry().center() : available.center());
        const auto within = [](int start, int length, int first, int room) {
            return std::clamp(start, first, first + std::max(0, room - length));
        };
        move(within(placed.left(), placed.width(), available.left(), available.width()),
             within(placed.top(), placed.height(), available.top(), available.height()));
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
    Controls& k = *c;
    // Taken first: loading the boxes may run the enabling rules, which change a setting.
    k.baseline = SettingsBaseline::capture();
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
    rememberShown();
}

void TfrmMvynCfg::rememberShown()
{
    Controls& k = *c;
    for (auto& b : k.spins)
        b.shown = b.edit->text();
    for (auto& b : k.numbers)
        b.shown = b.box->value();
    for (auto& b : k.times)
        b.shown = b.field->time();
    for (auto& b : k.texts)
        b.shown = b.edit->text();
    for (auto& b : k.checks)
        b.shown = b.box->isChecked();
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

    // A control that shows what it was loaded with was not edited: its setting stays as it is,
    // also where the control could not show it exactly (a number outside its range).
    for (const auto& b : k.spins) {
        if (b.edit->text() == b.shown)
            continue;
        bool ok = false;
        const int value = b.edit->number(&ok);
        *b.global = ok ? value : *b.fallback;
    }
    for (const auto& b : k.numbers) {
        if (b.box->value() != b.shown)
            *b.global = b.box->value();
    }
    for (const auto& b : k.times) {
        if (b.field->time() != b.shown)
            *b.global = b.field->timeValue();
    }
    for (const auto& b : k.texts) {
        if (b.edit->text() != b.shown)
            *b.global = b.trimmed ? strings::trimControls(b.edit->text()) : b.edit->text();
    }
    for (const auto& b : k.checks) {
        if (b.box->isChecked() != b.shown)
            *b.global = b.inverted ? !b.box->isChecked() : b.box->isChecked();
    }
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

bool TfrmMvynCfg::refuseReplacedValue()
{
    const Controls& k = *c;
    for (const auto& b : k.spins) {
        if (b.edit->text() == b.shown)
            continue;
        bool ok = false;
        const int typed = b.edit->number(&ok);
        if (!ok && !b.fallback)
            continue; // ScreenToGlobals stops the save
        const QString why = replacedValue(b.edit, b.global, ok ? typed : *b.fallback);
        if (why.isEmpty())
            continue;
        for (int page = 0; page < k.pages->count(); ++page)
            if (k.pages->widget(page)->isAncestorOf(b.edit))
                k.pages->setCurrentIndex(page);
        b.edit->setFocus(Qt::OtherFocusReason);
        ui::Request request;
        request.icon = ui::Icon::Warning;
        request.text = why;
        request.buttons = ui::Ok;
        request.parent = this;
        ui::ask(request);
        return true;
    }
    return false;
}

void TfrmMvynCfg::Save()
{
    // A value the programs would silently replace is not saved: the person is told which value
    // they would use and what they accept.
    if (refuseReplacedValue())
        return;
    ScreenToGlobals();
    WriteGlbToIni(c->baseline);
    // What is saved now is what the next Save compares with.
    c->baseline = SettingsBaseline::capture();
    rememberShown();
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
