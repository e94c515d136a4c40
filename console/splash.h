#pragma once

#include <QWidget>

class QCloseEvent;
class QLabel;
class QProgressBar;

// The console's splash window: shown while the program loads, with a picture, "LOADING..."
// and a gauge that advances in 101 steps of 10 ms. The gauge's full scale is
// [<program file name>] LoadResource_GaugeStep of MAVO.INI (100 when missing or not above 0);
// in the development mode closing the window stores the number of steps taken there.
class TSplashForm final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSplashForm)
public:
    explicit TSplashForm(QWidget* parent = nullptr);

    // The 101 timed steps (events are handled meanwhile), then the pending events.
    void FormActivate();
    // One step of the gauge, painted at once.
    void Skip();

    int GaugeStep = 0;
    QProgressBar* IniGauge = nullptr;

    // The section of MAVO.INI that holds the gauge's scale: the running program's file name.
    static QString gaugeSection();

protected:
    void closeEvent(QCloseEvent* event) override;
};
