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
#include <QTabWidget>

#include <algorithm>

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

// The control's name as a person sees it: its own name, else its caption (the label whose buddy
// it is), within its group (the outermost, as the page shows it: "Check Ins", not the payroll
// group inside it).
QString shownName(const QWidget* control)
{
    QString caption = strings::trimControls(control->accessibleName());
    if (caption.isEmpty()) {
        for (const QLabel* label : control->window()->findChildren<QLabel*>())
            if (label->buddy() == control)
                caption = strings::trimControls(label->text()).remove(QLatin1Char('&'));
    }
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    QString title;
    for (const QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (const auto* group = qobject_cast<const QGroupBox*>(w))
            title = strings::trimControls(group->title());
    if (title.isEmpty())
        return caption.isEmpty() ? control->objectName() : caption;
    return caption.isEmpty() ? title : title + QStringLiteral(", ") + caption;
}

// A text typed by a person, quoted in a message: whole when short, else its beginning and its
// length, so that a pasted page does not make a box wider than the screen.
QString quoted(const QString& text, qsizetype longest)
{
    if (text.size() <= longest)
        return QLatin1Char('"') + text + QLatin1Char('"');
    return QStringLiteral("\"%1...\" (%2 characters)").arg(text.left(longest)).arg(text.size());
}

// A long text cut to its beginning, marked as cut.
QString cut(const QString& text, qsizetype longest)
{
    return text.size() <= longest ? text : text.left(longest) + QStringLiteral("...");
}

constexpr qsizetype kLongestNumberShown = 40;
constexpr qsizetype kLongestFolderShown = 300; // a folder, or a reason that names one

const QString kNothingSaved = QStringLiteral("\n\nNothing was saved.");

// Why the text of the number field `edit`, bound to `global`, may not be saved, or an empty
// text: it must be a whole number within the field's range, which lies within what the
// programs keep as it is when they read it (the limit of the key's row in the settings table).
QString numberProblem(const console::SpinEdit* edit, const int* global)
{
    const console::FieldNumber typed = console::readFieldNumber(edit->text(), edit->minimum(), edit->maximum());
    const QString text = strings::trimControls(edit->text());
    QString why;
    switch (typed.verdict) {
    case console::FieldNumber::Verdict::Number:
        return {};
    case console::FieldNumber::Verdict::Empty:
        why = QStringLiteral("the field is empty");
        break;
    case console::FieldNumber::Verdict::NotANumber:
        why = QStringLiteral("%1 is not a whole number").arg(quoted(edit->text(), kLongestNumberShown));
        break;
    case console::FieldNumber::Verdict::OutOfRange: {
        const settings::Key* key = settings::keyOf(global);
        const int used = key && typed.fits ? settings::valueRead(*key, typed.value) : typed.value;
        if (used != typed.value)
            why = QStringLiteral("%1 would not be used; the programs would use %2 instead").arg(typed.value).arg(used);
        else
            why = QStringLiteral("%1 is out of range")
                      .arg(text.size() <= kLongestNumberShown ? text : quoted(text, kLongestNumberShown));
        break;
    }
    }
    return QStringLiteral("%1: %2. Enter a whole number from %3 to %4.")
               .arg(shownName(edit), why)
               .arg(edit->minimum())
               .arg(edit->maximum())
           + kNothingSaved;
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

    // A number field takes its own range narrowed to what the programs keep as it is when they
    // read its setting (the limit of its row in the settings table): its arrows stop at the
    // range's ends, and Save refuses any other text.
    for (const Controls::SpinBinding& b : k.spins) {
        settings::Accepted range{b.lowest, b.highest};
        if (const settings::Key* key = settings::keyOf(b.global)) {
            const settings::Accepted kept = settings::accepted(*key);
            range = {std::max(range.lowest, kept.lowest), std::min(range.highest, kept.highest)};
        }
        b.edit->setRange(range.lowest, range.highest);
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
    // A number field edited to anything but a whole number within its range stops it before any
    // setting changes, so memory never holds half a save (Save has refused it already).
    for (const auto& b : k.spins) {
        if (b.edit->text() != b.shown && !numberProblem(b.edit, b.global).isEmpty())
            throw EConvertError(QStringLiteral("%1: %2 is not a valid value")
                                    .arg(shownName(b.edit), quoted(b.edit->text(), kLongestNumberShown)));
    }

    // A control that shows what it was loaded with was not edited: its setting stays as it is,
    // also where the control could not show it exactly.
    for (const auto& b : k.spins) {
        if (b.edit->text() != b.shown)
            *b.global = b.edit->number();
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

void TfrmMvynCfg::showProblem(QWidget* field, const QString& why)
{
    Controls& k = *c;
    for (int page = 0; page < k.pages->count(); ++page)
        if (k.pages->widget(page)->isAncestorOf(field))
            k.pages->setCurrentIndex(page);
    field->setFocus(Qt::OtherFocusReason);
    ui::Request request;
    request.icon = ui::Icon::Warning;
    request.text = why;
    request.buttons = ui::Ok;
    request.parent = this;
    ui::ask(request);
}

bool TfrmMvynCfg::refuseUnusableValue()
{
    Controls& k = *c;
    // Only what was edited is judged: a value as loaded keeps what the programs make of it.
    for (const auto& b : k.spins) {
        if (b.edit->text() == b.shown)
            continue;
        const QString why = numberProblem(b.edit, b.global);
        if (!why.isEmpty()) {
            showProblem(b.edit, why);
            return true;
        }
    }
    for (const auto& b : k.texts) {
        if (b.edit != k.LogFileDirEd || b.edit->text() == b.shown)
            continue;
        // Made now when missing: a folder that cannot be made or written would fail only at the
        // next start, which then falls back to another folder.
        const QString why = logFolderProblem(b.edit->text());
        if (!why.isEmpty()) {
            showProblem(b.edit, QStringLiteral("%1: %2. Choose a folder that can be made and written to.")
                                        .arg(shownName(b.edit), cut(why, kLongestFolderShown))
                                    + kNothingSaved);
            return true;
        }
    }
    return false;
}

void TfrmMvynCfg::Save()
{
    // Nothing is saved unless every edited value is saved as it was entered: a number that is
    // none, does not fit its field or would be replaced by the programs, and a log folder that
    // cannot be made or written, are refused, naming the field.
    if (refuseUnusableValue())
        return;
    ScreenToGlobals();
    WriteGlbToIni(c->baseline);
    // What is saved now is what the next Save compares with.
    c->baseline = SettingsBaseline::capture();
    rememberShown();
    SaveAutoRunToRegistry();
    // The start-up entry lies outside the settings files: one that could not be changed is said,
    // instead of the notice that all was saved.
    const bool autoRun = c->AutoRunMavoCb->isChecked();
    if (console::autoRunEnabled() != autoRun) {
        showProblem(
            c->AutoRunMavoCb,
            QStringLiteral("Auto Run, %1: the start-up entry %2 could not be %3.\n\nThe other settings were saved.")
                .arg(quoted(strings::trimControls(c->AutoRunMavoCb->text()), kLongestNumberShown),
                     quoted(console::autoRunEntry(), kLongestFolderShown),
                     autoRun ? QStringLiteral("written") : QStringLiteral("removed")));
        return;
    }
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
