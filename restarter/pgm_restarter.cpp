#include "restarter/pgm_restarter.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/launching.h"
#include "common/waits.h"
#include "platform/app/app.h"
#include "platform/ui/ui.h"

namespace {

constexpr int restartDelayMs = 1500;
constexpr int closeDelayMs = 3000;

// Ends the current event without any message.
struct SilentAbort {};

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLabel* makeValueLabel(const QString& name, QWidget* parent)
{
    QLabel* label = makeLabel(name, QString(), parent);
    label->setFixedWidth(700);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TfrmPgmRestarter::TfrmPgmRestarter(const QStringList& parameters, QWidget* parent)
    : QWidget(parent)
    , m_parameters(parameters)
{
    setObjectName(QStringLiteral("frmPgmRestarter"));
    setWindowTitle(QStringLiteral("KAJ Program Restarter "));

    lbl1 = makeLabel(QStringLiteral("lbl1"), QStringLiteral("Program Name : "), this);
    lblProgramName = makeValueLabel(QStringLiteral("lblProgramName"), this);
    lbl2 = makeLabel(QStringLiteral("lbl2"), QStringLiteral("Restart Command Line : "), this);
    lblCommandLine = makeValueLabel(QStringLiteral("lblCommandLine"), this);
    lbl3 = makeLabel(QStringLiteral("lbl3"), QStringLiteral("Restart Action: "), this);
    lblRestartAction = makeValueLabel(QStringLiteral("lblRestartAction"), this);

    acpProgress = new QProgressBar(this);
    acpProgress->setObjectName(QStringLiteral("acpProgress"));
    acpProgress->setRange(0, 0); // turns for as long as it is shown
    acpProgress->setTextVisible(false);
    acpProgress->setFixedWidth(120);

    lblProcessing = makeLabel(QStringLiteral("lblProcessing"), QStringLiteral("Processing  .. please wait"), this);
    lblProcessing->setAlignment(Qt::AlignCenter);

    ExitBtn = new QPushButton(QStringLiteral("Exit"), this);
    ExitBtn->setObjectName(QStringLiteral("ExitBtn"));
    ExitBtn->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    // A caption stands level with the first line of its value (a long command line wraps).
    auto* values = new QGridLayout;
    values->addWidget(lbl1, 0, 0, Qt::AlignTop);
    values->addWidget(lblProgramName, 0, 1);
    values->addWidget(lbl2, 1, 0, Qt::AlignTop);
    values->addWidget(lblCommandLine, 1, 1);
    values->addWidget(lbl3, 2, 0, Qt::AlignTop);
    values->addWidget(lblRestartAction, 2, 1);
    values->setColumnStretch(1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ExitBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(values);
    // The indicator and its text in the middle of the room below the values.
    layout->addStretch();
    layout->addWidget(acpProgress, 0, Qt::AlignHCenter);
    layout->addWidget(lblProcessing);
    layout->addStretch();
    layout->addLayout(bottom);
    setFixedSize(900, 220);

    connect(Timer1, &QTimer::timeout, this, &TfrmPgmRestarter::Timer1Timer);
    connect(ExitBtn, &QPushButton::clicked, this, &TfrmPgmRestarter::ExitBtnClick);
    FormCreate();
}

TfrmPgmRestarter::~TfrmPgmRestarter() = default;

QString TfrmPgmRestarter::parameter(int n) const
{
    return m_parameters.value(n - 1);
}

void TfrmPgmRestarter::FormCreate()
{
    // The close timer waits until it is armed.
    Timer1->stop();
    Timer1->setInterval(0);
}

void TfrmPgmRestarter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // The activation work runs from the event loop, once the window is up, so that asking the
    // application to end takes effect as soon as it is done.
    QTimer::singleShot(0, this, [this] {
        try {
            FormActivate();
        } catch (const SilentAbort&) {
        }
    });
}

void TfrmPgmRestarter::FormActivate()
{
    if (m_activated)
        return;
    ExitBtn->hide();
    if (!m_parameters.isEmpty()) {
        ShowRestartParams();
        delayMilSecs(restartDelayMs);
        PgmRestarterMainline();
        m_activated = true;
    } else {
        acpProgress->hide();
        lblProcessing->hide();
        ui::showMessage(QStringLiteral("Error: Missing Command line parameters .. no program requested to restart"));
        ExitBtn->show();
        m_activated = true;
    }
}

void TfrmPgmRestarter::ShowRestartParams()
{
    lblCommandLine->setText(parameter(1));
    lblProgramName->setText(parameter(2));
    lblRestartAction->setText(parameter(3));
}

void TfrmPgmRestarter::PgmRestarterMainline()
{
    ExecuteApplication(parameter(1));
}

void TfrmPgmRestarter::ExecuteApplication(const QString& AppCommand)
{
    // Armed before the start: when the start fails, its tick still ends the program. Arming a
    // running timer again does not restart its countdown.
    if (!Timer1->isActive() || Timer1->interval() != closeDelayMs) {
        Timer1->setInterval(closeDelayMs);
        Timer1->start();
    }
    try {
        aExe(AppCommand);
    } catch (const EChainError&) {
        m_launchFailed = true;
        throw; // shown by the application's standard error display
    }
    app::Application::terminate();
}

void TfrmPgmRestarter::aExe(const QString& CommandLine)
{
    if (!LaunchPgm1(CommandLine))
        throw SilentAbort{};
}

void TfrmPgmRestarter::Timer1Timer()
{
    close();
}

void TfrmPgmRestarter::ExitBtnClick()
{
    close();
}

void TfrmPgmRestarter::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    Timer1->stop();
    emit closed();
}
