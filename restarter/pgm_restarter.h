#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// Unit fPgmRestarter: Bootwarden's one window. It shows the three parameters it was started
// with (1: the command line to start, 2: the program's name, 3: the restart action), waits
// 1500 ms so that the program being restarted can end, starts the command without waiting
// for it and asks the application to end. Without parameters it says so and waits for Exit.
class TfrmPgmRestarter : public QWidget {
    Q_OBJECT
public:
    // `parameters`: the program's parameters, the program name not included.
    explicit TfrmPgmRestarter(const QStringList& parameters, QWidget* parent = nullptr);
    ~TfrmPgmRestarter() override;

    void PgmRestarterMainline();
    void ExecuteApplication(const QString& AppCommand);
    void aExe(const QString& CommandLine);

    // True once a start was attempted and failed (the program then ends unsuccessfully).
    bool launchFailed() const { return m_launchFailed; }

    QLabel* lbl1 = nullptr;
    QLabel* lblProgramName = nullptr;
    QLabel* lbl2 = nullptr;
    QLabel* lblCommandLine = nullptr;
    QLabel* lbl3 = nullptr;
    QLabel* lblRestartAction = nullptr;
    QProgressBar* acpProgress = nullptr;
    QLabel* lblProcessing = nullptr;
    QPushButton* ExitBtn = nullptr;
    QTimer* Timer1 = nullptr;

signals:
    // The window was closed; closing it ends the program.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void Timer1Timer();
    void ExitBtnClick();
    void ShowRestartParams();
    QString parameter(int n) const; // 1-based; empty when not given

    QStringList m_parameters;
    bool m_shown = false;
    bool m_activated = false; // set once the activation work has finished
    bool m_launchFailed = false;
};
