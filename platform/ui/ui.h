#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

class QWidget;

// Every message box and question of the suite goes through here, so that tests can answer
// them: an offscreen test never blocks on a modal box.
//
// This half needs Qt Core only, so the core libraries ask through it. The widgets that show a
// box, the screen cursor and the list of open windows belong to a presenter, which a program
// with widgets installs (platform/ui/widget_presenter.h, in platform_ui; the suite's
// application object does it). Without a presenter no box is shown and cursors are left alone.
namespace ui {

enum class Icon { None, Information, Warning, Error, Question };

enum Button : unsigned {
    NoButton = 0,
    Ok = 1 << 0,
    Cancel = 1 << 1,
    Yes = 1 << 2,
    No = 1 << 3,
    Abort = 1 << 4,
    Retry = 1 << 5,
    Ignore = 1 << 6,
};

struct Request {
    Icon icon = Icon::Information;
    QString title;
    QString text;
    unsigned buttons = Ok;
    Button defaultButton = NoButton;
    QWidget* parent = nullptr;
    // More text, shown on demand in a scrolled area below the box's text (a long list).
    QString details = {};
};

// Shows the box (modal) and returns the button chosen. Closing the box answers Cancel, else No,
// else the only button.
// An empty title shows the application's name; with no buttons the box has Ok. Where no one
// can answer (no QApplication, or a headless platform such as "offscreen") no box is shown:
// the request goes to the standard error stream and it is answered as if closed (the default
// button when it cannot be closed).
Button ask(const Request& request);

// The box's default button (and a script's standard answer): the request's default when it
// offers it, else its first button in the order Yes, No, Ok, Cancel, Abort, Retry, Ignore.
Button defaultAnswer(const Request& request);

// Shorthands used throughout the suite.
void showMessage(const QString& text, const QString& title = {});                          // information, Ok
void showWarning(const QString& text, const QString& title = {});                          // warning, Ok
void showError(const QString& text, const QString& title = {});                            // error, Ok
bool askYesNo(const QString& text, const QString& title = {}, Icon icon = Icon::Question); // true for Yes

// For tests of the boxes themselves: shows real boxes even on a headless platform (the test
// then answers them itself, e.g. from a zero-delay timer).
void setShowBoxesWhenHeadless(bool show);
bool showBoxesWhenHeadless();

// The buttons a box offers (Ok when the request names none), its title (the request's, else
// the application's), and what closing it answers (Cancel, else No, else the only button;
// NoButton when it cannot be closed).
unsigned offeredButtons(const Request& request);
// The offered buttons in the order a box lays them out: Yes, No, Ok, Cancel, Abort, Retry, Ignore.
QList<Button> buttonsInOrder(const Request& request);
QString boxTitle(const Request& request);
Button closingAnswer(const Request& request);

// The widget side of the seam.
class Presenter {
public:
    virtual ~Presenter();
    // False where no one could answer a box: no widgets, or a platform without a screen.
    virtual bool canShowBoxes() const = 0;
    // The title of a box whose request has none.
    virtual QString applicationTitle() const = 0;
    // Shows the box (modal) and returns the button chosen.
    virtual Button showBox(const Request& request) = 0;
    // Sets the screen cursor over the previous one; false when the program has no GUI.
    virtual bool overrideCursor(Qt::CursorShape shape) = 0;
    virtual void restoreCursor() = 0;
    // The program's top-level windows, dialogs and popups included.
    virtual QObjectList topLevelWindows() const = 0;
};

// Installs the presenter (nullptr removes it); the caller keeps ownership.
void setPresenter(Presenter* presenter);
Presenter* presenter();

// Test seam. While a script is installed, no box is shown: each request is recorded and
// answered by the next queued answer, else by the scripted fallback (default: the request's
// default button, or its first button).
class Script {
public:
    Script();  // installs itself; the newest script answers until it goes
    ~Script(); // uninstalls, bringing back the one it replaced
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    void answer(Button button); // queue one answer
    void setFallback(std::function<Button(const Request&)> fallback);
    const QList<Request>& requests() const; // every request seen, in order
    QStringList texts() const;              // their texts
private:
    friend Button ask(const Request& request);
    struct Private;
    Private* d;
};

} // namespace ui
