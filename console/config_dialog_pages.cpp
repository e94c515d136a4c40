// The configuration dialog's pages, one builder each: every control, its caption and its place;
// and the table that binds each control to the global setting it shows.

#include "console/config_dialog.h"
#include "console/config_dialog_controls.h"
#include "console/floating_notice.h"
#include "console/spin_edit.h"
#include "console/time_field.h"
#include "console/time_picker.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/global.h"
#include "settings/glb/host_files.h"
#include "settings/glb/nuv_integration.h"
#include "settings/glb/setup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <limits>

using console::AttachedButton;
using console::SpinEdit;
using console::TimeField;

namespace {

// Limits what can be typed, like a field's maximum length, but keeps a longer text that is
// loaded into the field: a stored path is never cut short by showing it, and can still be
// shortened by hand.
class TypedLengthValidator final : public QValidator {
public:
    TypedLengthValidator(int maxLength, QLineEdit* edit) : QValidator(edit), m_maxLength(maxLength)
    {
        // Runs after each change, so a change being validated is weighed against the text before it.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_shownLength = text.size(); });
    }
    State validate(QString& input, int&) const override
    {
        return input.size() <= std::max<qsizetype>(m_maxLength, m_shownLength) ? Acceptable : Invalid;
    }

private:
    int m_maxLength;
    qsizetype m_shownLength = 0;
};

QLabel* label(const QString& text, QWidget* parent)
{
    return new QLabel(text, parent);
}

// The caption of `control`: Save's messages name the control by it, within its group.
QLabel* buddyLabel(const QString& text, QWidget* control, QWidget* parent)
{
    QLabel* caption = label(text, parent);
    caption->setBuddy(control);
    return caption;
}

// The name Save's messages give a control whose caption is not one label of its own (a check
// box's text before it, or a caption shared by two fields), within its group.
void nameField(QWidget* control, const QString& name)
{
    control->setAccessibleName(name);
}

SpinEdit* makeSpin(const char* name, QWidget* parent)
{
    auto* spin = new SpinEdit(parent);
    spin->setObjectName(QString::fromLatin1(name));
    return spin;
}

QCheckBox* makeCheck(const QString& name, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QCheckBox* makeCheck(const char* name, const QString& caption, QWidget* parent)
{
    return makeCheck(QString::fromLatin1(name), caption, parent);
}

QLineEdit* makeLine(const char* name, int maxLength, bool readOnly, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // A stored value of any length is shown, and saved, whole (not cut at Qt's default 32767).
    edit->setMaxLength(std::numeric_limits<int>::max());
    if (maxLength > 0)
        edit->setValidator(new TypedLengthValidator(maxLength, edit));
    edit->setReadOnly(readOnly);
    return edit;
}

TimeField* makeTime(const char* name, TimeField::Clock clock, QWidget* parent)
{
    auto* field = new TimeField(clock, parent);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

AttachedButton* makeTimeButton(TimeField* field, QWidget* parent)
{
    auto* button = new AttachedButton(field, parent);
    button->setObjectName(field->objectName() + QStringLiteral("Btn"));
    button->setToolTip(QStringLiteral("Select Time"));
    const bool military = field->clock() == TimeField::Clock::TwentyFourHour;
    QObject::connect(button, &QToolButton::clicked, button, [button, military] {
        if (military)
            ShowTimeDialog24(button);
        else
            ShowTimeDialogAmPm(button);
    });
    return button;
}

// A time field with its button beside it, as one piece of a layout.
QWidget* timeWithButton(TimeField* field, AttachedButton* button, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    field->setParent(box);
    button->setParent(box);
    row->addWidget(field);
    row->addWidget(button);
    return box;
}

QGroupBox* group(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    return box;
}

// A row of widgets packed to the left.
QWidget* row(std::initializer_list<QWidget*> widgets, QWidget* parent, int spacing = 6)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        widget->setParent(box);
        layout->addWidget(widget);
    }
    layout->addStretch(1);
    return box;
}

// A page in a scroll area. It asks for the room the whole page needs (a scroll area's own
// hint is capped), so the dialog opens showing every page whole where the screen has the room;
// on a smaller screen the page scrolls and every control stays reachable.
class PageScroller final : public QScrollArea {
public:
    explicit PageScroller(QWidget* page)
    {
        setObjectName(page->objectName() + QStringLiteral("Scroller"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus); // Tab goes to the page's controls, not to the scroll area
        setWidgetResizable(true);
        setWidget(page);
        viewport()->setAutoFillBackground(false);
        page->setAutoFillBackground(false);
    }
    QSize sizeHint() const override { return widget()->sizeHint(); }
    QSize minimumSizeHint() const override { return {160, 120}; }

protected:
    // A control reached by Tab is scrolled into view whole (from its start when it is wider
    // than the view); the scroll area's own rule shows only a text field's cursor.
    bool focusNextPrevChild(bool next) override
    {
        if (!QWidget::focusNextPrevChild(next))
            return false;
        QWidget* now = focusWidget();
        if (now && widget()->isAncestorOf(now)) {
            const QRect place(now->mapTo(widget(), QPoint()), now->size());
            constexpr int margin = 8;
            ensureVisible(place.right(), place.bottom(), margin, margin);
            ensureVisible(place.left(), place.top(), margin, margin);
        }
        return true;
    }
};

void collectTabStops(QLayout* layout, QList<QWidget*>& stops);

// `widget` and what it holds, as stops of the Tab key, in reading order.
void collectTabStops(QWidget* widget, QList<QWidget*>& stops)
{
    if (widget->isWindow())
        return;
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        stops << tabs; // its tab bar
        for (int i = 0; i < tabs->count(); ++i)
            collectTabStops(tabs->widget(i), stops);
        return;
    }
    if (auto* scroller = qobject_cast<QScrollArea*>(widget)) {
        if (scroller->widget())
            collectTabStops(scroller->widget(), stops);
        return;
    }
    if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
        stops << widget;
    if (qobject_cast<QAbstractSpinBox*>(widget))
        return; // its text field is part of it
    if (QLayout* own = widget->layout())
        collectTabStops(own, stops);
}

// A box layout's items in their order, a grid's row by row, left to right.
void collectTabStops(QLayout* layout, QList<QWidget*>& stops)
{
    QList<int> order;
    for (int i = 0; i < layout->count(); ++i)
        order << i;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        const auto cell = [grid](int index) {
            int row = 0;
            int column = 0;
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            return std::pair(row, column);
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cell(a) < cell(b); });
    }
    for (const int index : order) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* widget = item->widget())
            collectTabStops(widget, stops);
        else if (QLayout* nested = item->layout())
            collectTabStops(nested, stops);
    }
}

using Controls = TfrmMvynCfg::Controls;

// One check box of a group: the control it fills, its object name and its caption.
struct CheckSpec {
    QCheckBox** box;
    const char* name;
    QString caption;
};

// A group of check boxes, one under the other or side by side packed to the left.
QGroupBox* checkGroup(const QString& title, Qt::Orientation orientation, std::initializer_list<CheckSpec> checks,
                      QWidget* page)
{
    QGroupBox* box = group(title, page);
    QBoxLayout* layout = nullptr;
    if (orientation == Qt::Vertical)
        layout = new QVBoxLayout(box);
    else
        layout = new QHBoxLayout(box);
    for (const CheckSpec& check : checks) {
        *check.box = makeCheck(check.name, check.caption, box);
        layout->addWidget(*check.box);
    }
    if (orientation == Qt::Horizontal)
        layout->addStretch(1);
    return box;
}

// ---- General ------------------------------------------------------------------------------

// The object names of one handler's controls.
struct HandlerNames {
    const char* idleMins;
    const char* reStart;
    const char* reStartTime;
    const char* memLogging;
    const char* memLogRestartLimit;
};

// A handler's idling time, daily restart and memory logging.
QGroupBox* handlerGroup(const QString& title, const HandlerNames& names, Controls::Handler& h, QWidget* page)
{
    QGroupBox* box = group(title, page);
    auto* grid = new QGridLayout(box);
    h.idleMins = makeSpin(names.idleMins, box);
    h.reStart = makeCheck(names.reStart, QStringLiteral("Auto Restart  "), box);
    h.reStartTime = makeTime(names.reStartTime, TimeField::Clock::AmPm, box);
    h.reStartTimeBtn = makeTimeButton(h.reStartTime, box);
    h.memLogging = makeCheck(names.memLogging, QStringLiteral("Memory Info Logging"), box);
    h.memLogRestartLimit = makeSpin(names.memLogRestartLimit, box);
    grid->addWidget(buddyLabel(QStringLiteral("Idling time: "), h.idleMins, box), 0, 0);
    grid->addWidget(row({h.idleMins, label(QStringLiteral("min(s)"), box)}, box), 0, 1);
    grid->addWidget(h.reStart, 1, 0);
    grid->addWidget(
        row({label(QStringLiteral("Daily ReStart Time "), box), timeWithButton(h.reStartTime, h.reStartTimeBtn, box)},
            box),
        1, 1);
    grid->addWidget(h.memLogging, 2, 0);
    grid->addWidget(row({buddyLabel(QStringLiteral("Restart Memory Limit "), h.memLogRestartLimit, box),
                         h.memLogRestartLimit, label(QStringLiteral("times"), box)},
                        box),
                    2, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

// The console's ID, the log folder and when a new log file is begun.
QGroupBox* idAndLogGroup(Controls& k, QWidget* page)
{
    QGroupBox* idAndLog = group(QStringLiteral("ID and Log"), page);
    auto* grid = new QGridLayout(idAndLog);
    k.IDHandleEd = makeLine("IDHandleEd", 5, false, idAndLog);
    k.IDHandleEd->setMaximumWidth(k.IDHandleEd->fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMM")) + 12);
    k.LogFileDirEd = makeLine("LogFileDirEd", 100, false, idAndLog);
    k.LogFileDirBrowseBtn = new QPushButton(QStringLiteral("Browse"), idAndLog);
    k.LogFileDirBrowseBtn->setObjectName(QStringLiteral("LogFileDirBrowseBtn"));
    k.AutoChangeLogWhenOverLoadCb =
        makeCheck("AutoChangeLogWhenOverLoadCb", QStringLiteral("AutoCreate Log File "), idAndLog);
    k.MaximumLogKiloBytesEd = makeSpin("MaximumLogKiloBytesEd", idAndLog);
    k.MaximumLogKiloBytesEd->setShownDigits(10);
    k.MaxLogFilesToKeepEd = makeSpin("MaxLogFilesToKeepEd", idAndLog);
    k.MaxLogFilesToKeepEd->setShownDigits(3);
    grid->addWidget(buddyLabel(QStringLiteral("MAVO ID"), k.IDHandleEd, idAndLog), 0, 0);
    grid->addWidget(k.IDHandleEd, 0, 1, Qt::AlignLeft);
    grid->addWidget(buddyLabel(QStringLiteral("Log File Directory"), k.LogFileDirEd, idAndLog), 1, 0);
    grid->addWidget(k.LogFileDirEd, 1, 1);
    grid->addWidget(k.LogFileDirBrowseBtn, 1, 2);
    grid->addWidget(k.AutoChangeLogWhenOverLoadCb, 2, 0, 1, 3);
    grid->addWidget(row({buddyLabel(QStringLiteral("When the Current Log File Size is greater than"),
                                    k.MaximumLogKiloBytesEd, idAndLog),
                         k.MaximumLogKiloBytesEd, label(QStringLiteral("KiloBytes"), idAndLog)},
                        idAndLog),
                    3, 0, 1, 3);
    grid->addWidget(row({buddyLabel(QStringLiteral("Maximum log files to keep "), k.MaxLogFilesToKeepEd, idAndLog),
                         k.MaxLogFilesToKeepEd},
                        idAndLog),
                    4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    return idAndLog;
}

// When the programs may update themselves, and how often they look for updates.
QGroupBox* autoUpdatesGroup(Controls& k, QWidget* page)
{
    QGroupBox* autoUpdates = group(QStringLiteral("Auto Updates"), page);
    auto* grid = new QGridLayout(autoUpdates);
    k.cbxAutoUpdatesEnabled = makeCheck("cbxAutoUpdatesEnabled", QStringLiteral("    Enabled"), autoUpdates);
    k.edtCanAutoUpdateStartTime = makeTime("edtCanAutoUpdateStartTime", TimeField::Clock::AmPm, autoUpdates);
    k.edtCanAutoUpdateEndTime = makeTime("edtCanAutoUpdateEndTime", TimeField::Clock::AmPm, autoUpdates);
    k.edtCheckForUpdatesPeriod = makeTime("edtCheckForUpdatesPeriod", TimeField::Clock::TwentyFourHour, autoUpdates);
    for (TimeField* field : {k.edtCanAutoUpdateStartTime, k.edtCanAutoUpdateEndTime, k.edtCheckForUpdatesPeriod})
        k.updateTimeBtns << makeTimeButton(field, autoUpdates);
    grid->addWidget(k.cbxAutoUpdatesEnabled, 0, 0, 1, 2);
    grid->addWidget(label(QStringLiteral("When Can Auto Update :"), autoUpdates), 1, 0);
    grid->addWidget(row({label(QStringLiteral("Between"), autoUpdates),
                         timeWithButton(k.edtCanAutoUpdateStartTime, k.updateTimeBtns[0], autoUpdates),
                         label(QStringLiteral("and"), autoUpdates),
                         timeWithButton(k.edtCanAutoUpdateEndTime, k.updateTimeBtns[1], autoUpdates)},
                        autoUpdates),
                    1, 1);
    grid->addWidget(label(QStringLiteral("Check for Updates Every :   "), autoUpdates), 2, 0);
    grid->addWidget(row({timeWithButton(k.edtCheckForUpdatesPeriod, k.updateTimeBtns[2], autoUpdates),
                         label(QStringLiteral("hrs/ mins"), autoUpdates)},
                        autoUpdates),
                    2, 1);
    grid->setColumnStretch(1, 1);
    return autoUpdates;
}

// The three handlers on the left; the console's own settings on the right.
QWidget* generalPage(Controls& k)
{
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("General"));
    QGroupBox* ulexGroup =
        handlerGroup(QStringLiteral("ULEX Web Handler Settings"),
                     {"edtUlexWebHandlerIdleMins", "cbxUlexWebHandlerReStart", "opfUlexWebHandlerReStartTime",
                      "cbxUlHnMemLogging", "edUlHnMemLogRestartLimit"},
                     k.ulexWeb, general);
    QGroupBox* actyGroup =
        handlerGroup(QStringLiteral("NUV Activity Handler Settings "),
                     {"edtNuvActyHandlerIdleMins", "cbxNuvActyHandlerReStart", "opfNuvActyHandlerReStartTime",
                      "cbxAvHnMemLogging", "edAvHnMemLogRestartLimit"},
                     k.nuvActy, general);
    QGroupBox* empGroup = handlerGroup(QStringLiteral("NUV Crewlink Settings"),
                                       {"edtEmpSyncIdleMins", "cbxEmpSyncReStart", "opfEmpSyncReStartTime",
                                        "cbxCwHnMemLogging", "edCwHnMemLogRestartLimit"},
                                       k.empSync, general);
    QGroupBox* idAndLog = idAndLogGroup(k, general);
    QGroupBox* autoRun = checkGroup(
        QStringLiteral("Auto Run"), Qt::Vertical,
        {{&k.AutoRunMavoCb, "AutoRunMavoCb", QStringLiteral("Auto-Run MAVO when Windows starts")},
         {&k.AutoRunHandlersCb, "AutoRunHandlersCb", QStringLiteral("Auto-Run All Handlers when MAVO starts")}},
        general);
    QGroupBox* autoUpdates = autoUpdatesGroup(k, general);

    auto* columns = new QHBoxLayout(general);
    auto* left = new QVBoxLayout;
    left->addWidget(ulexGroup);
    left->addWidget(actyGroup);
    left->addWidget(empGroup);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(idAndLog);
    right->addWidget(autoRun);
    right->addWidget(autoUpdates);
    right->addStretch(1);
    columns->addLayout(left);
    columns->addLayout(right, 1);
    return general;
}

// ---- Databases ----------------------------------------------------------------------------

// The object names of one company's controls.
struct CompanyNames {
    const char* name;
    const char* folder;
    const char* browse;
};

// A company's name and its database folder with the button that picks it.
QGroupBox* companyGroup(const QString& title, const CompanyNames& names, QLineEdit*& folder, QPushButton*& browse,
                        QWidget* page)
{
    QGroupBox* box = group(title, page);
    auto* grid = new QGridLayout(box);
    QLineEdit* name = makeLine(names.name, 0, false, box);
    folder = makeLine(names.folder, 100, true, box);
    browse = new QPushButton(QStringLiteral("&Browse"), box);
    browse->setObjectName(QString::fromLatin1(names.browse));
    grid->addWidget(label(QStringLiteral("Name"), box), 0, 0);
    grid->addWidget(name, 0, 1);
    grid->addWidget(label(QStringLiteral("Database Directory"), box), 1, 0);
    grid->addWidget(folder, 1, 1);
    grid->addWidget(browse, 1, 2);
    grid->setColumnStretch(1, 1);
    return box;
}

// The test site, on a yellow ground (shown in test mode only).
QGroupBox* testForNoCallInGroup(Controls& k, QWidget* page)
{
    k.testGroup = group(QStringLiteral("Test For No Call In"), page);
    k.testGroup->setObjectName(QStringLiteral("TestForNoCallInGroup"));
    k.testGroup->setStyleSheet(
        QStringLiteral("QGroupBox#TestForNoCallInGroup { background-color: rgb(255,255,160); }"));
    auto* grid = new QGridLayout(k.testGroup);
    k.edTestSiteId = makeSpin("edTestSiteId", k.testGroup);
    k.edTestSiteId->setShownDigits(7);
    grid->addWidget(row({buddyLabel(QStringLiteral("Only Send Message For Site ID:"), k.edTestSiteId, k.testGroup),
                         k.edTestSiteId, label(QStringLiteral("(0 for no site to send)"), k.testGroup)},
                        k.testGroup),
                    0, 0);
    return k.testGroup;
}

// The company databases; the second company's group and switch are kept hidden.
QWidget* databasesPage(Controls& k)
{
    auto* databases = new QWidget;
    databases->setObjectName(QStringLiteral("Databases"));
    QGroupBox* firstCompany =
        companyGroup(QStringLiteral("First Company"), {"FirstCpyNameEd", "FirstCpyDBNameEd", "FirstCpyDBBrowseBtn"},
                     k.FirstCpyDBNameEd, k.FirstCpyDBBrowseBtn, databases);
    k.secondCompanyGroup =
        companyGroup(QStringLiteral("Second Company"), {"SecondCpyNameEd", "SecondCpyDBNameEd", "SecondCpyDBBrowseBtn"},
                     k.SecondCpyDBNameEd, k.SecondCpyDBBrowseBtn, databases);
    k.secondCompanyGroup->setObjectName(QStringLiteral("SecondCompanyGroup"));
    k.secondCompanyGroup->hide();
    k.secondCompanyGroup->setEnabled(false);
    k.Cpy2RequiredRadioCb = makeCheck("Cpy2RequiredRadioCb", QStringLiteral("Monitor Second Company"), databases);
    k.Cpy2RequiredRadioCb->hide();
    testForNoCallInGroup(k, databases);

    auto* column = new QVBoxLayout(databases);
    column->addWidget(firstCompany);
    column->addWidget(k.Cpy2RequiredRadioCb);
    column->addWidget(k.secondCompanyGroup);
    column->addWidget(k.testGroup);
    column->addStretch(1);
    return databases;
}

// ---- Call Processing ----------------------------------------------------------------------

// The "Check Ins" and "Check Outs" groups are twins: `side` is "Ins" or "Outs" in the
// controls' names, `event` "In" or "Out" and `edge` "Start" or "End" in their captions.
struct CallSideWords {
    QString title;
    QString side;
    QString event;
    QString edge;
};

// The payroll switches before (`when` "Early") or after ("Late") the start or end time.
void makePayrollControls(Controls::Payroll& p, const QString& side, const char* when, const QString& caption,
                         QWidget* box)
{
    const QString prefix = QStringLiteral("Ck%1Sch%2").arg(side, QLatin1String(when));
    p.updPay = makeCheck(prefix + QStringLiteral("UpdPay"), caption, box);
    p.updOnly = makeCheck(prefix + QStringLiteral("UpdOnly"), QStringLiteral("Update Period Only"), box);
    p.rounded = makeCheck(prefix + QStringLiteral("Rounded"), QStringLiteral("Rounded To"), box);
    p.roundedToTime = new SpinEdit(box);
    p.roundedToTime->setShownDigits(3); // minutes of an hour
    p.roundedToTime->setObjectName(QStringLiteral("Ed%1Sch%2RoundedToTime").arg(side, QLatin1String(when)));
    nameField(p.roundedToTime, caption + QStringLiteral(", Rounded To"));
    p.updTime = makeCheck(prefix + QStringLiteral("UpdTime"), QStringLiteral("Update Schedule Time"), box);
    p.updBill = makeCheck(prefix + QStringLiteral("UpdBill"), QStringLiteral("Update Billing Hours"), box);
}

// Every control of a call side, in the order they are read.
void makeCallSideControls(const CallSideWords& w, Controls::CallSide& s, QWidget* box)
{
    const auto name = [&](const char* pattern) { return QString::fromLatin1(pattern).arg(w.side); };
    const auto spin = [&](const char* pattern) {
        auto* edit = new SpinEdit(box);
        edit->setObjectName(name(pattern));
        return edit;
    };
    const bool ins = w.side == QLatin1String("Ins");
    s.earlyBeforeStart = spin(ins ? "Ed%1EarlyBeforeStartTime" : "Ed%1EarlyBeforeEndTime");
    s.lateAfterStart = spin(ins ? "Ed%1LateAfterStartTime" : "Ed%1LateAfterEndTime");
    s.earlyBeforeGrace = spin("Ed%1EarlyBeforeGraceTime");
    s.lateAfterGrace = spin("Ed%1LateAfterGraceTime");
    s.schOnTime = makeCheck(name("ck%1SchOnTime"), QStringLiteral("On Time"), box);
    s.schEarly = makeCheck(name("Ck%1SchEarly"), QStringLiteral("Early"), box);
    s.schLate = makeCheck(name("Ck%1SchLate"), QStringLiteral("Late"), box);
    makePayrollControls(s.early, w.side, "Early", QStringLiteral("Before %1 Time").arg(w.edge), box);
    makePayrollControls(s.late, w.side, "Late", QStringLiteral("After %1 Time").arg(w.edge), box);
    s.sndTxtEarly = makeCheck(name("Ck%1SndTxtEarly"), QStringLiteral("Early"), box);
    s.sndTxtLate = makeCheck(name("ck%1SndTxtLate"), QStringLiteral("Late"), box);
    s.notCallInAdmin = makeCheck(name("ck%1SndTxtNotCallInAdmin"),
                                 QStringLiteral("if Employee has not check %1 After").arg(w.event.toLower()), box);
    s.notCallinTime = spin("Ed%1SndNotCallinTime");
    nameField(s.notCallinTime, s.notCallInAdmin->text());
    s.notCallinUpToTime = spin("Ed%1SndNotCallinUpToTime");
    nameField(s.notCallinUpToTime, QStringLiteral("Up to"));
    s.notCallInEmp =
        makeCheck(name("ck%1SndTxtNotCallInEmp"), QStringLiteral("Also Send Mobile Text Message To Employee"), box);
}

// The payroll switches of both sides, one column per side, each read (and reached by Tab) top
// to bottom before the next.
QGroupBox* payrollGroup(const QString& event, Controls::CallSide& s, QWidget* box)
{
    auto* pay = new QGroupBox(QStringLiteral("Update Payroll Hours when Employee Check %1").arg(event), box);
    auto* sides = new QHBoxLayout(pay);
    sides->setContentsMargins(8, 6, 8, 6);
    for (Controls::Payroll* p : {&s.early, &s.late}) {
        auto* side = new QWidget(pay);
        auto* payGrid = new QGridLayout(side);
        payGrid->setContentsMargins(0, 0, 0, 0);
        payGrid->setVerticalSpacing(2);
        // The dependent switches sit indented under their payroll switch.
        p->updPay->setParent(side);
        payGrid->addWidget(p->updPay, 0, 0, 1, 2);
        payGrid->setColumnMinimumWidth(0, 14);
        int pr = 1;
        for (QCheckBox* dependent : {p->updOnly, p->updTime, p->updBill}) {
            dependent->setParent(side);
            payGrid->addWidget(dependent, pr++, 1);
        }
        payGrid->addWidget(row({p->rounded, p->roundedToTime, label(QStringLiteral("Mins"), side)}, side), pr, 1);
        payGrid->setColumnStretch(1, 1);
        sides->addWidget(side, 1);
    }
    return pay;
}

// The switch for telling the administrator of a missed call, with its two notice times one
// under the other beside it.
QWidget* notCalledInTimes(Controls::CallSide& s, QWidget* box)
{
    auto* notCalled = new QWidget(box);
    auto* times = new QGridLayout(notCalled);
    times->setContentsMargins(0, 0, 0, 0);
    times->setVerticalSpacing(3);
    s.notCallInAdmin->setParent(notCalled);
    s.notCallinTime->setParent(notCalled);
    s.notCallinUpToTime->setParent(notCalled);
    times->addWidget(s.notCallInAdmin, 0, 0);
    times->addWidget(s.notCallinTime, 0, 1);
    times->addWidget(buddyLabel(QStringLiteral("Mins, Up to"), s.notCallinUpToTime, notCalled), 0, 2);
    times->addWidget(s.notCallinUpToTime, 1, 1);
    times->addWidget(label(QStringLiteral("Mins  "), notCalled), 1, 2);
    times->setColumnStretch(3, 1);
    return notCalled;
}

// The tolerances, what marks the schedule, the payroll updates and the text messages of
// check-ins or check-outs.
QGroupBox* callSideGroup(const CallSideWords& w, Controls::CallSide& s, QWidget* page)
{
    QGroupBox* box = group(w.title, page);
    makeCallSideControls(w, s, box);

    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(3);
    int r = 0;
    // A field's caption is the label just before it: "From:" and "To:" under "On Time", else the row's.
    const auto toleranceRow = [&](const QString& caption, const QString& sub, SpinEdit* edit, const QString& unit) {
        if (!caption.isEmpty())
            grid->addWidget(sub.isEmpty() ? buddyLabel(caption, edit, box) : label(caption, box), r, 0);
        if (!sub.isEmpty())
            grid->addWidget(buddyLabel(sub, edit, box), r, 1, Qt::AlignRight);
        grid->addWidget(edit, r, 2);
        grid->addWidget(label(unit, box), r, 3);
        ++r;
    };
    toleranceRow(QStringLiteral("On Time"), QStringLiteral("From:"), s.earlyBeforeStart,
                 QStringLiteral("Mins Before %1 Time").arg(w.edge));
    toleranceRow(QString(), QStringLiteral("To:"), s.lateAfterStart, QStringLiteral("Mins After %1 Time").arg(w.edge));
    nameField(s.earlyBeforeStart, QStringLiteral("On Time From"));
    nameField(s.lateAfterStart, QStringLiteral("On Time To"));
    toleranceRow(QStringLiteral("Early"), QString(), s.earlyBeforeGrace, QStringLiteral("Mins Before On Time"));
    toleranceRow(QStringLiteral("Late"), QString(), s.lateAfterGrace, QStringLiteral("Mins After On Time"));
    constexpr int kWide = 5; // columns a full-width row spans
    grid->addWidget(label(QStringLiteral("Mark Schedule Checked %1 when Employee is:").arg(w.event), box), r++, 0, 1,
                    kWide);
    grid->addWidget(row({s.schOnTime, s.schEarly, s.schLate}, box, 18), r++, 0, 1, kWide);
    grid->addWidget(payrollGroup(w.event, s, box), r++, 0, 1, kWide);
    grid->addWidget(label(QStringLiteral("Send Mobile Text Message To Administrator when Employee is"), box), r++, 0, 1,
                    kWide);
    grid->addWidget(row({s.sndTxtEarly, s.sndTxtLate}, box, 18), r++, 0, 1, kWide);
    grid->addWidget(notCalledInTimes(s, box), r++, 0, 1, kWide);
    grid->addWidget(s.notCallInEmp, r++, 0, 1, kWide);
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(r, 1);
    return box;
}

// The switches for all calls above, check-ins and check-outs side by side, and what a call
// from a number that is not authorized does below.
QWidget* callProcessingPage(Controls& k)
{
    auto* callProcessing = new QWidget;
    callProcessing->setObjectName(QStringLiteral("CallProcessing"));
    QGroupBox* generalCalls =
        checkGroup(QStringLiteral("General"), Qt::Horizontal,
                   {{&k.IntegratedWithNUVCb, "IntegratedWithNUVCb", QStringLiteral("Integrate with NUV")},
                    {&k.chkEnableSendSMS, "chkEnableSendSMS", QStringLiteral("Enable Mobile Text Messages Sending ")}},
                   callProcessing);
    k.chkEnableSendSMS->hide();
    QGroupBox* checkIns = callSideGroup(
        {QStringLiteral("Check Ins"), QStringLiteral("Ins"), QStringLiteral("In"), QStringLiteral("Start")}, k.ins,
        callProcessing);
    QGroupBox* checkOuts = callSideGroup(
        {QStringLiteral("Check Outs"), QStringLiteral("Outs"), QStringLiteral("Out"), QStringLiteral("End")}, k.outs,
        callProcessing);
    QGroupBox* authorized =
        checkGroup(QStringLiteral("Authorized Number Checking"), Qt::Horizontal,
                   {{&k.CkNotUpdSchNonAutNum, "CkNotUpdSchNonAutNum",
                     QStringLiteral("Do not update Schedule when calling from a non authorized number")},
                    {&k.CkSndMsgNonAutNum, "CkSndMsgNonAutNum",
                     QStringLiteral("Send Mobile Text Message when calling from a non authorized number")}},
                   callProcessing);

    auto* grid = new QGridLayout(callProcessing);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->addWidget(generalCalls, 0, 0, 1, 2);
    grid->addWidget(checkIns, 1, 0);
    grid->addWidget(checkOuts, 1, 1);
    grid->addWidget(authorized, 2, 0, 1, 2);
    return callProcessing;
}

// ---- Monitor Display ----------------------------------------------------------------------

// Which kinds of dispatched records the monitor shows set to open.
QWidget* monitorDisplayPage(Controls& k)
{
    auto* monitor = new QWidget;
    monitor->setObjectName(QStringLiteral("MonitorDisplay"));
    const QString autoCaption = QStringLiteral("Show (set to Open) Auto Dispatched records");
    const QString manualCaption = QStringLiteral("Show (set to Open) Manual Dispatched records");
    const QString showCaption = QStringLiteral("Show (set to Open) records");
    QGroupBox* reviewIns =
        checkGroup(QStringLiteral("Chek Ins"), Qt::Vertical,
                   {{&k.CheckinAutoDispatchReviewCb, "CheckinAutoDispatchReviewCb", autoCaption},
                    {&k.CheckinManualDispatchReviewCb, "CheckinManualDispatchReviewCb", manualCaption}},
                   monitor);
    QGroupBox* reviewOuts =
        checkGroup(QStringLiteral("Check Outs"), Qt::Vertical,
                   {{&k.CheckOutAutoDispatchReviewCb, "CheckOutAutoDispatchReviewCb", autoCaption},
                    {&k.CheckOutManualDispatchReviewCb, "CheckOutManualDispatchReviewCb", manualCaption}},
                   monitor);
    QGroupBox* patrol = checkGroup(QStringLiteral("Patrol Calls"), Qt::Vertical,
                                   {{&k.CkPatrolCallRecords, "CkPatrolCallRecords", showCaption}}, monitor);
    QGroupBox* other = checkGroup(QStringLiteral("Other Calls"), Qt::Vertical,
                                  {{&k.ckOtherCallsRecords, "ckOtherCallsRecords", showCaption}}, monitor);

    auto* grid = new QGridLayout(monitor);
    grid->addWidget(reviewIns, 0, 0);
    grid->addWidget(reviewOuts, 0, 1);
    grid->addWidget(patrol, 1, 0);
    grid->addWidget(other, 1, 1);
    grid->setRowStretch(2, 1);
    return monitor;
}

// ---- Advanced Settings --------------------------------------------------------------------

// What the handlers last fetched (shown, not edited) and the client data switch.
QWidget* advancedSettingsPage(Controls& k)
{
    auto* advanced = new QWidget;
    advanced->setObjectName(QStringLiteral("AdvancedSettings"));
    auto* grid = new QGridLayout(advanced);
    k.edLastEmpUpdTime = makeLine("edLastEmpUpdTime", 0, true, advanced);
    k.edLastLandLineCallId = makeLine("edLastLandLineCallId", 0, true, advanced);
    k.AutoUpdateClientDataCb =
        makeCheck("AutoUpdateClientDataCb",
                  QStringLiteral("Auto update Client/Site/Post data when update Employee data"), advanced);
    grid->addWidget(label(QStringLiteral("Last Employee Update Time"), advanced), 0, 0);
    grid->addWidget(k.edLastEmpUpdTime, 0, 1);
    grid->addWidget(label(QStringLiteral("Last Land Line Call Id"), advanced), 1, 0);
    grid->addWidget(k.edLastLandLineCallId, 1, 1);
    grid->addWidget(k.AutoUpdateClientDataCb, 2, 0, 1, 2);
    grid->setColumnStretch(2, 1);
    grid->setColumnMinimumWidth(1, 220);
    grid->setRowStretch(3, 1);
    return advanced;
}

// ---- The dialog around the pages ----------------------------------------------------------

QPushButton* makeButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Save, Refresh and Close at the right.
QHBoxLayout* commandBar(Controls& k, QWidget* dialog)
{
    k.saveBtn = makeButton(QStringLiteral("&Save"), "SaveBtn", dialog);
    k.refreshBtn = makeButton(QStringLiteral("&Refresh"), "RefreshBtn", dialog);
    k.closeBtn = makeButton(QStringLiteral("&Close"), "CloseBtn", dialog);
    auto* commands = new QHBoxLayout;
    commands->addStretch(1);
    commands->addWidget(k.saveBtn);
    commands->addWidget(k.refreshBtn);
    commands->addWidget(k.closeBtn);
    return commands;
}

// Tab goes through the page being shown, then the command bar, as a person reads them.
void setReadingTabOrder(QLayout* layout)
{
    QList<QWidget*> stops;
    collectTabStops(layout, stops);
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

// Each control and the global setting it shows; a list of rows.
void bindSettings(Controls& k)
{
    using Spin = Controls::SpinBinding;
    using Check = Controls::CheckBinding;
    // The least each number field takes is its own (where the down arrow stops), narrowed further
    // by its key's limit in the settings table; no field takes more than its key accepts.
    k.spins = {
        Spin{k.ulexWeb.idleMins, &GlbUlexWebHandlerIdlTime, 0},
        Spin{k.ulexWeb.memLogRestartLimit, &GlbUlHnMemLogRestartLimit, 3},
        Spin{k.nuvActy.idleMins, &GlbNuvActyHandlerIdlTime, 1},
        Spin{k.nuvActy.memLogRestartLimit, &GlbAvHnMemLogRestartLimit, 3},
        Spin{k.empSync.idleMins, &GlbEmpSyncIdlTime, 10},
        Spin{k.empSync.memLogRestartLimit, &GlbCwHnMemLogRestartLimit, 3},
        Spin{k.MaximumLogKiloBytesEd, &GlbMaximumLogKiloBytes, 10},
        Spin{k.MaxLogFilesToKeepEd, &GlbMaxLogFilesToKeep, 1, 512},
        Spin{k.edTestSiteId, &GlbTestSiteId, 0},
        Spin{k.ins.earlyBeforeStart, &GlbInsEarlyBeforeStartTime, 0},
        Spin{k.ins.lateAfterStart, &GlbInsLateAfterstartTime, 0},
        Spin{k.ins.earlyBeforeGrace, &GlbInsEarlyBeforeGraceTime, 0},
        Spin{k.ins.lateAfterGrace, &GlbInsLateAfterGraceTime, 0},
        Spin{k.ins.early.roundedToTime, &GlbInsSchEarlyRoundedToTime, 0},
        Spin{k.ins.late.roundedToTime, &GlbInsSchLateRoundedToTime, 0},
        Spin{k.ins.notCallinTime, &GlbSendNotInsGraceTime, 0},
        Spin{k.ins.notCallinUpToTime, &GlbSendNotInsUpToTime, 0},
        Spin{k.outs.earlyBeforeStart, &GlbOutsEarlyBeforeEndTime, 0},
        Spin{k.outs.lateAfterStart, &GlbOutsLateAfterEndTime, 0},
        Spin{k.outs.earlyBeforeGrace, &GlbOutsEarlyBeforeGraceTime, 0},
        Spin{k.outs.lateAfterGrace, &GlbOutsLateAfterGraceTime, 0},
        Spin{k.outs.early.roundedToTime, &GlbOutsSchEarlyRoundedToTime, 0},
        Spin{k.outs.late.roundedToTime, &GlbOutsSchLateRoundedToTime, 0},
        Spin{k.outs.notCallinTime, &GlbSendNotOutsGraceTime, 0},
        Spin{k.outs.notCallinUpToTime, &GlbSendNotOutsUpToTime, 0},
    };
    k.checks = {
        Check{k.ulexWeb.reStart, &GlbUlexWebHandlerReStart},
        Check{k.ulexWeb.memLogging, &GlbUlHnMemLogging},
        Check{k.nuvActy.reStart, &GlbNuvActyHandlerReStart},
        Check{k.nuvActy.memLogging, &GlbAvHnMemLogging},
        Check{k.empSync.reStart, &GlbEmpSyncReStart},
        Check{k.empSync.memLogging, &GlbCwHnMemLogging},
        Check{k.AutoChangeLogWhenOverLoadCb, &GlbAutoChangeLogWhenOverLoad},
        Check{k.AutoRunHandlersCb, &GlbAutoRunHandlersEnabled},
        Check{k.cbxAutoUpdatesEnabled, &GlbAutoUpdatesEnabled},
        Check{k.IntegratedWithNUVCb, &GlbNotIntegratedWithNUVMode, true},
        Check{k.chkEnableSendSMS, &GlbEnableSendSMS},
        Check{k.ins.schOnTime, &GlbInsSchOnTimeEnabled},
        Check{k.ins.schEarly, &GlbInsSchEarlyEnabled},
        Check{k.ins.schLate, &GlbInsSchLateEnabled},
        Check{k.ins.early.updPay, &GlbInsSchEarlyUpdPayEnabled},
        Check{k.ins.early.updOnly, &GlbInsSchEarlyUpdOnlyEnabled},
        Check{k.ins.early.rounded, &GlbInsSchEarlyRoundedEnabled},
        Check{k.ins.early.updTime, &GlbInsSchEarlyUpdTimeEnabled},
        Check{k.ins.early.updBill, &GlbInsSchEarlyUpdBillEnabled},
        Check{k.ins.late.updPay, &GlbInsSchLateUpdPayEnabled},
        Check{k.ins.late.updOnly, &GlbInsSchLateUpdOnlyEnabled},
        Check{k.ins.late.rounded, &GlbInsSchLateRoundedEnabled},
        Check{k.ins.late.updTime, &GlbInsSchLateUpdTimeEnabled},
        Check{k.ins.late.updBill, &GlbInsSchLateUpdBillEnabled},
        Check{k.ins.sndTxtEarly, &GlbInsSndTxtEarlyEnabled},
        Check{k.ins.sndTxtLate, &GlbInsSndTxtLateEnabled},
        Check{k.ins.notCallInAdmin, &GlbSendNotCalledinAdmin},
        Check{k.ins.notCallInEmp, &GlbSendNotCalledinEmp},
        Check{k.outs.schOnTime, &GlbOutsSchOnTimeEnabled},
        Check{k.outs.schEarly, &GlbOutsSchEarlyEnabled},
        Check{k.outs.schLate, &GlbOutsSchLateEnabled},
        Check{k.outs.early.updPay, &GlbOutsSchEarlyUpdPayEnabled},
        Check{k.outs.early.updOnly, &GlbOutsSchEarlyUpdOnlyEnabled},
        Check{k.outs.early.rounded, &GlbOutsSchEarlyRoundedEnabled},
        Check{k.outs.early.updTime, &GlbOutsSchEarlyUpdTimeEnabled},
        Check{k.outs.early.updBill, &GlbOutsSchEarlyUpdBillEnabled},
        Check{k.outs.late.updPay, &GlbOutsSchLateUpdPayEnabled},
        Check{k.outs.late.updOnly, &GlbOutsSchLateUpdOnlyEnabled},
        Check{k.outs.late.rounded, &GlbOutsSchLateRoundedEnabled},
        Check{k.outs.late.updTime, &GlbOutsSchLateUpdTimeEnabled},
        Check{k.outs.late.updBill, &GlbOutsSchLateUpdBillEnabled},
        Check{k.outs.sndTxtEarly, &GlbOutssndTxtEarlyEnabled},
        Check{k.outs.sndTxtLate, &GlbOutsSndTxtLateEnabled},
        Check{k.outs.notCallInAdmin, &GlbSendNotCalledOutAdmin},
        Check{k.outs.notCallInEmp, &GlbSendNotCalledOutEmp},
        Check{k.CkNotUpdSchNonAutNum, &GlbNotUpdSchNonAutNum},
        Check{k.CkSndMsgNonAutNum, &GlbSndMsgNonAutNum},
        Check{k.CheckinAutoDispatchReviewCb, &GlbCheckinAutoDispatchReview},
        Check{k.CheckinManualDispatchReviewCb, &GlbCheckinManualDispatchReview},
        Check{k.CheckOutAutoDispatchReviewCb, &GlbCheckOutAutoDispatchReview},
        Check{k.CheckOutManualDispatchReviewCb, &GlbCheckOutManualDispatchReview},
        Check{k.CkPatrolCallRecords, &GlbPatrolManualDispatchReview},
        Check{k.ckOtherCallsRecords, &GlbOtherDispatchReview},
        Check{k.AutoUpdateClientDataCb, &GlbAutoUpdateClientData},
    };
    k.times = {
        {k.ulexWeb.reStartTime, &GlbUlexWebHandlerReStartTime},
        {k.nuvActy.reStartTime, &GlbNuvActyHandlerReStartTime},
        {k.empSync.reStartTime, &GlbEmpSyncReStartTime},
        {k.edtCanAutoUpdateStartTime, &GlbCanAutoUpdateStartTime},
        {k.edtCanAutoUpdateEndTime, &GlbCanAutoUpdateEndTime},
        {k.edtCheckForUpdatesPeriod, &GlbfCheckForUpdatesPeriod},
    };
    k.texts = {
        {k.IDHandleEd, &GlbIDHandle},
        {k.LogFileDirEd, &GlbLogFilePath},
        {k.FirstCpyDBNameEd, &FirstCompanyDBPath, true},
        {k.SecondCpyDBNameEd, &SecondCompanyDBPath, true},
    };
}

} // namespace

void TfrmMvynCfg::buildPages()
{
    Controls& k = *c;
    k.pages = new QTabWidget(this);
    k.pages->setObjectName(QStringLiteral("PageControl"));
    k.pages->addTab(new PageScroller(generalPage(k)), QStringLiteral("General"));
    k.pages->addTab(new PageScroller(databasesPage(k)), QStringLiteral("Databases"));
    k.pages->addTab(new PageScroller(callProcessingPage(k)), QStringLiteral("Call Processing"));
    k.pages->addTab(new PageScroller(monitorDisplayPage(k)), QStringLiteral("Monitor Display"));
    k.pages->addTab(new PageScroller(advancedSettingsPage(k)), QStringLiteral("Advanced Settings"));

    QHBoxLayout* commands = commandBar(k, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(k.pages, 1);
    layout->addLayout(commands);

    // No button is the default one: Enter in a field must not press a button (a Browse button
    // would open its picker and change a folder), and Save is a click of its own.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setReadingTabOrder(layout);

    k.asmSaveSucess = new console::FloatingNotice(this);
    k.asmSaveSucess->setObjectName(QStringLiteral("asmSaveSucess"));

    bindSettings(k);
    // Every check box runs the enabling rules, except the start-up entry, the six review boxes
    // and the hidden text-message switch.
    const QList<QCheckBox*> noRules = {k.AutoRunMavoCb,
                                       k.chkEnableSendSMS,
                                       k.CheckinAutoDispatchReviewCb,
                                       k.CheckinManualDispatchReviewCb,
                                       k.CheckOutAutoDispatchReviewCb,
                                       k.CheckOutManualDispatchReviewCb,
                                       k.CkPatrolCallRecords,
                                       k.ckOtherCallsRecords};
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        if (!noRules.contains(box))
            k.ruleBoxes << box;
    }
}
