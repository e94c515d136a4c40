#include "platform/ui/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QQueue>

#include <array>
#include <bit>
#include <cstdio>
#include <utility>

namespace ui {

struct Script::Private {
    QQueue<Button> answers;
    std::function<Button(const Request&)> fallback;
    QList<Request> requests;
    Script* previous = nullptr;
};

namespace {

Script* g_script = nullptr;
bool g_showWhenHeadless = false;

// The order in which a box lays out its buttons and picks the first one.
constexpr std::array<Button, 7> kButtonOrder = {Yes, No, Ok, Cancel, Abort, Retry, Ignore};

constexpr std::array<std::pair<Button, QMessageBox::StandardButton>, 7> kStandardButtons = {{
    {Ok, QMessageBox::Ok},
    {Cancel, QMessageBox::Cancel},
    {Yes, QMessageBox::Yes},
    {No, QMessageBox::No},
    {Abort, QMessageBox::Abort},
    {Retry, QMessageBox::Retry},
    {Ignore, QMessageBox::Ignore},
}};

unsigned offeredButtons(const Request& request)
{
    return request.buttons == NoButton ? unsigned(Ok) : request.buttons;
}

// The suite's texts break lines with a carriage return, which a Linux box would not show as
// a new line.
QString displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QMessageBox::Icon boxIcon(Icon icon)
{
    switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString boxTitle(const Request& request)
{
    if (!request.title.isEmpty())
        return request.title;
    return QGuiApplication::applicationDisplayName().isEmpty() ? QCoreApplication::applicationName()
                                                               : QGuiApplication::applicationDisplayName();
}

// Nobody could answer a box here: no widgets, or a platform without a screen.
bool headless()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    if (g_showWhenHeadless)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// What closing the box answers; NoButton when it cannot be closed.
Button closingAnswer(const Request& request)
{
    const unsigned buttons = offeredButtons(request);
    if (buttons & Cancel)
        return Cancel;
    if (buttons & No)
        return No;
    if (std::has_single_bit(buttons))
        return Button(buttons);
    return NoButton;
}

// A box no one can answer counts as closed, so an unattended question never says Yes.
Button unanswered(const Request& request)
{
    const QByteArray line = (boxTitle(request) + QStringLiteral(": ") + request.text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    const Button closing = closingAnswer(request);
    return closing != NoButton ? closing : defaultAnswer(request);
}

// While a box is up the pointer is the arrow, whatever busy cursor the caller set.
class ArrowCursor {
public:
    ArrowCursor() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursor() { QGuiApplication::restoreOverrideCursor(); }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;
};

Button showBox(const Request& request)
{
    const unsigned buttons = offeredButtons(request);
    QWidget* parent = request.parent ? request.parent : QApplication::activeWindow();
    QMessageBox box(boxIcon(request.icon), boxTitle(request), displayText(request.text), QMessageBox::NoButton, parent);
    for (Button b : kButtonOrder) {
        if (!(buttons & b))
            continue;
        for (const auto& [ours, standard] : kStandardButtons) {
            if (ours == b)
                box.addButton(standard);
        }
    }
    const Button escape = closingAnswer(request);
    for (const auto& [ours, standard] : kStandardButtons) {
        if (ours == defaultAnswer(request))
            box.setDefaultButton(standard);
        if (ours == escape)
            box.setEscapeButton(standard);
    }

    ArrowCursor arrow;
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked) {
        const QMessageBox::StandardButton standard = box.standardButton(clicked);
        for (const auto& [ours, theirs] : kStandardButtons) {
            if (theirs == standard)
                return ours;
        }
    }
    return escape != NoButton ? escape : defaultAnswer(request);
}

} // namespace

Button defaultAnswer(const Request& request)
{
    const unsigned buttons = offeredButtons(request);
    if (request.defaultButton != NoButton && (buttons & request.defaultButton))
        return request.defaultButton;
    for (Button b : kButtonOrder) {
        if (buttons & b)
            return b;
    }
    return Ok;
}

Button ask(const Request& request)
{
    if (g_script) {
        Script::Private* d = g_script->d;
        d->requests.append(request);
        if (!d->answers.isEmpty())
            return d->answers.dequeue();
        return d->fallback ? d->fallback(request) : defaultAnswer(request);
    }
    if (headless())
        return unanswered(request);
    return showBox(request);
}

void setShowBoxesWhenHeadless(bool show)
{
    g_showWhenHeadless = show;
}

void showMessage(const QString& text, const QString& title)
{
    ask({Icon::Information, title, text, Ok, Ok});
}

void showWarning(const QString& text, const QString& title)
{
    ask({Icon::Warning, title, text, Ok, Ok});
}

void showError(const QString& text, const QString& title)
{
    ask({Icon::Error, title, text, Ok, Ok});
}

bool askYesNo(const QString& text, const QString& title, Icon icon)
{
    return ask({icon, title, text, Yes | No, Yes}) == Yes;
}

Script::Script()
    : d(new Private)
{
    d->previous = g_script;
    g_script = this;
}

Script::~Script()
{
    // Scripts live on the stack, so they normally go in reverse order; one that goes early is
    // unlinked from the chain wherever it is.
    if (g_script == this) {
        g_script = d->previous;
    } else {
        for (Script* s = g_script; s; s = s->d->previous) {
            if (s->d->previous == this) {
                s->d->previous = d->previous;
                break;
            }
        }
    }
    delete d;
}

void Script::answer(Button button)
{
    d->answers.enqueue(button);
}

void Script::setFallback(std::function<Button(const Request&)> fallback)
{
    d->fallback = std::move(fallback);
}

const QList<Request>& Script::requests() const
{
    return d->requests;
}

QStringList Script::texts() const
{
    QStringList texts;
    for (const Request& request : d->requests)
        texts.append(request.text);
    return texts;
}

} // namespace ui
