#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// Every message box and question of the suite goes through here, so that tests can answer
// them: an offscreen test never blocks on a modal box.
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
};

// Shows the box (modal) and returns the button chosen; Cancel (or the only button) when closed.
Button ask(const Request& request);

// Shorthands used throughout the suite.
void showMessage(const QString& text, const QString& title = {});      // information, Ok
void showWarning(const QString& text, const QString& title = {});      // warning, Ok
void showError(const QString& text, const QString& title = {});        // error, Ok
bool askYesNo(const QString& text, const QString& title = {}, Icon icon = Icon::Question);  // true for Yes

// Test seam. While a script is installed, no box is shown: each request is recorded and
// answered by the next queued answer, else by the scripted fallback (default: the request's
// default button, or its first button).
class Script {
public:
    Script();    // installs itself; scripts do not nest
    ~Script();   // uninstalls
    void answer(Button button);                       // queue one answer
    void setFallback(std::function<Button(const Request&)> fallback);
    const QList<Request>& requests() const;           // every request seen, in order
    QStringList texts() const;                        // their texts
private:
    struct Private;
    Private* d;
};

} // namespace ui
