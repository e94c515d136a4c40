#pragma once

#include "platform/bus/bus.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QLabel;
class QMenuBar;
class QPushButton;
class QShowEvent;

namespace console {
class FloatingNotice;
}

// The console's main window (caption "Remote Vynline System"): for each of the three handler
// programs - the web handler, the activity handler and Teamlink - whether it runs, with
// Launch, Show, Stop and Abort for each and for all; Setup, Login, Db Util, About and Exit.
//
// A handler runs exactly while its window exists on the bus; the states are computed afresh
// after every command and whenever a handler's open or close notice arrives (no timers).
// Stop and Abort post the handler's end message twice, 500 ms apart, with the console's
// window handle; waits handle events, so a command may run nested inside another's wait.
//
// Creating the window runs the single-instance check: when a console already runs (a window
// captioned "Remote Vynline System" and one blank), QuitSystem is set, that console is asked to
// come to the front, and this window stays off the bus; the program then ends.
class TMAVOMainForm final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMAVOMainForm)
public:
    explicit TMAVOMainForm(QWidget* parent = nullptr);
    ~TMAVOMainForm() override;

    // ---- the routines of the window -----------------------------------------------------
    void LaunchCallHandler();
    void LaunchActyHandler(const QString& argument);
    void LaunchEmpHandler();
    bool ConfirmAbort(); // true: do not abort
    void ShowFloatMessage(const QString& text);
    bool AnyHandlerActive();
    void RefreshHandlerStatus();
    void SetBtnsAndMenus();

    // ---- the commands (buttons, menu items, double-clicks) --------------------------------
    enum Handler { WebHandler, ActyHandler, EmpHandler };
    void launchClick(Handler handler);
    void showClick(Handler handler);
    void stopClick(Handler handler);
    void abortClick(Handler handler);
    void LaunchAllBtnClick();
    void StopAllBtnClick();
    void AbortAllBtnClick();
    void RefreshBtnClick();
    void SetupBtnClick();
    void LoginBtnClick();
    void DatabaseUtilityBtnClick();
    void btnCheckForUpdatesClick();
    void AboutClick();

    // ---- state, for the program and its tests -------------------------------------------
    bus::WindowHandle handle() const;
    // The plain text of the last floating notice, and whether it still shows.
    QString lastNotice() const { return m_lastNotice; }
    bool noticeShowing() const;
    QString statusText(Handler handler) const;
    // 1 when the state image shows the active picture, 0 for the inactive one, -1 for none.
    int stateImageIndex(Handler handler) const;

    // Test seam: the configuration and login dialogs run through this instead of exec(), so an
    // offscreen test can play them; an empty function brings back exec().
    using DialogRunner = std::function<int(class QDialog& dialog)>;
    static void setDialogRunner(DialogRunner runner);

    // The controls the code addresses.
    QPushButton* LaunchAllBtn = nullptr;
    QPushButton* StopAllBtn = nullptr;
    QPushButton* AbortAllBtn = nullptr;
    QPushButton* RefreshBtn = nullptr;
    QPushButton* SetupBtn = nullptr;
    QPushButton* LoginBtn = nullptr;
    QPushButton* DatabaseUtilityBtn = nullptr;
    QPushButton* btnCheckForUpdates = nullptr;
    QPushButton* ExitBtn = nullptr;
    struct HandlerPanel {
        QPushButton* launch = nullptr;
        QPushButton* show = nullptr;
        QPushButton* stop = nullptr;
        QPushButton* abort = nullptr;
        QLabel* image = nullptr;
        QLabel* name = nullptr;
        QLabel* status = nullptr;
        QAction* launchItem = nullptr;
        QAction* showItem = nullptr;
        QAction* stopItem = nullptr;
        QAction* abortItem = nullptr;
    };
    std::array<HandlerPanel, 3> panels; // by Handler
    QAction* LaunchAllItem = nullptr;
    QAction* StopAllItem = nullptr;
    QAction* AbortAllItem = nullptr;
    QAction* ExitItem = nullptr;
    QAction* RefreshItem = nullptr;
    QList<QPixmap> ImageList1; // 0 inactive, 1 active

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildCommandButtons();
    void buildHandlerPanel(Handler handler);
    void buildMenus(QMenuBar* bar);
    void FormActivate();
    void AppMessage(bus::Window* window, const bus::Message& message);
    void restoreApplication();
    bool FormCloseQuery();
    bool isActive(Handler handler) const;
    QString caption(Handler handler) const;
    void stopOrAbort(Handler handler, bool now);
    void setPicture(Handler handler, bool active);
    // Runs a command; an error it raises is shown and ends that command only.
    void guarded(const std::function<void()>& command);

    std::unique_ptr<bus::Window> m_bus;
    console::FloatingNotice* asmFloatmessage = nullptr;
    QString m_lastNotice;
    bool m_shown = false;
};

extern TMAVOMainForm* MAVOMainForm;

namespace console {
// For tests that create several main windows in one process: the program-wide state as at start.
void resetMainFormUnit();
} // namespace console
