#pragma once

#include <QString>

// What Teamlink's run needs of its window: places to show its texts and counters, the state of
// the Start, Cancel and Exit commands, and the few things only a window can do (minimise, post
// itself a message, close, give up its caption). The window shows and asks; the run decides.
// Every call comes on the one thread, from inside the run.
namespace teamlink {

class RunView {
public:
    virtual ~RunView();

    // The status line ("Status:"), repainted at once.
    virtual void showStatus(const QString& text) = 0;
    // The synchronisation line: the idle countdown or the stop's waiting text; empty clears it.
    virtual void showWaitText(const QString& text) = 0;
    // The record in hand ("Employee:"); empty clears it.
    virtual void showRecordName(const QString& name) = 0;
    // The critical-error notice.
    virtual void showFailText(const QString& text) = 0;
    virtual void showStatistics(qint32 total, qint32 succeeded, qint32 failed) = 0;
    // Which of Start, Cancel and Exit (buttons and menu items) may be used.
    virtual void showCommands(bool start, bool cancel, bool exit) = 0;
    virtual void showMinimised() = 0;
    // Posts the window one of its own messages (run, cancel, restore): it arrives later, through
    // the event loop, as the console's messages do.
    virtual void post(quint16 message) = 0;
    // Asks the window to close; its close query decides (Exit must be usable).
    virtual void closeWindow() = 0;
    // The program's title as the window shows it.
    virtual QString programTitle() const = 0;
    // The window stops answering to the running instance's caption on the bus, or answers to
    // it again.
    virtual void giveUpRunningCaption() = 0;
    virtual void takeBackRunningCaption() = 0;
};

} // namespace teamlink
