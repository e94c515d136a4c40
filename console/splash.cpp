/*
 * Builds the splash window: a picture, a "LOADING..." label and a progress gauge stacked with no
 * margins and centred on the primary screen. The gauge's maximum is read once, at construction,
 * from the gauge setting. FormActivate then makes 101 calls to Skip, 10 ms apart. Each Skip raises
 * GaugeStep by one, paints the gauge at once and handles pending events. In development mode,
 * closing the window fills the gauge and writes the number of steps taken back to the same
 * setting, which a later construction reads as its scale.
 */
#include "console/splash.h"

#include "common/waits.h"
#include "settings/settings_table.h"
#include "settings/startup.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The number of timed steps FormActivate takes; at 10 ms each the gauge runs for about a second.
constexpr int steps = 101;

// The one key both read for the gauge's scale and written with the step count on close, so both
// sides address the same setting.
const settings::Key& gaugeKey()
{
    return settings::key(settings::KeyId::SplashGaugeStep);
}

} // namespace

// Taken from the key itself, so the section cannot differ from the one readInteger and
// writeInteger use.
QString TSplashForm::gaugeSection()
{
    return settings::sectionOf(gaugeKey());
}

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    // Showing without activation leaves keyboard focus with the active window while the splash
    // stays on top.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QStringLiteral("TSplashForm { background: rgb(157,197,255); }"));
    // Without this attribute a plain QWidget subclass does not paint the style sheet's background,
    // and the window would keep the default one.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setTextFormat(Qt::RichText);
    picture->setText(QStringLiteral("<div style='font-size:30pt; font-weight:bold; color:white;'>MAVO</div>"
                                    "<div style='font-size:13pt; color:#dce9ff;'>Remote Vynline System</div>"));
    picture->setStyleSheet(QStringLiteral("QLabel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                          "stop:0 #1f3b63, stop:1 #2d5d9f); padding: 28px; }"));
    picture->setMinimumSize(420, 190);
    layout->addWidget(picture, 1);

    auto* loading = new QLabel(QStringLiteral("LOADING..."), this);
    loading->setObjectName(QStringLiteral("Label1"));
    loading->setAlignment(Qt::AlignCenter);
    loading->setStyleSheet(QStringLiteral("QLabel { color: #1f3b63; font-weight: bold; font-size: 11pt; }"));
    layout->addWidget(loading);

    IniGauge = new QProgressBar(this);
    IniGauge->setObjectName(QStringLiteral("IniGauge"));
    IniGauge->setTextVisible(false);
    IniGauge->setFixedHeight(14);
    IniGauge->setStyleSheet(QStringLiteral("QProgressBar { background: white; border: 1px solid #1f3b63; }"
                                           "QProgressBar::chunk { background: rgb(157,197,255); }"));
    layout->addWidget(IniGauge);

    // Starts at zero so the first Skip shows one step.
    GaugeStep = 0;
    // 0 (and a scale that could not be a gauge's) is the default.
    IniGauge->setRange(0, settings::readInteger(gaugeKey(), MainIniFileName));
    IniGauge->setValue(0);

    // The size is settled from the layout before centring, because centring uses rect(); with no
    // primary screen the window keeps its position.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Each step waits 10 ms and then calls Skip, which handles events itself; the final processEvents
// flushes what the last step queued. With a scale of 100 the gauge is full at step 100, and step
// 101 leaves it full.
void TSplashForm::FormActivate()
{
    for (int step = 0; step < steps; ++step) {
        delayMilSecs(10);
        Skip();
    }
    QCoreApplication::processEvents();
}

void TSplashForm::Skip()
{
    ++GaugeStep;
    // A step past the full scale leaves the gauge full.
    IniGauge->setValue(qMin(GaugeStep, IniGauge->maximum()));
    // repaint paints synchronously instead of queueing an update, so the gauge moves even while
    // the caller blocks between steps.
    IniGauge->repaint();
    QCoreApplication::processEvents();
}

// Outside development mode the close is accepted and no setting changes.
void TSplashForm::closeEvent(QCloseEvent* event)
{
    if (InDevelopment) {
        IniGauge->setValue(IniGauge->maximum());
        IniGauge->repaint();
        settings::writeInteger(gaugeKey(), MainIniFileName, GaugeStep);
    }
    event->accept();
}
