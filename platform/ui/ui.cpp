/*
 * Routes message-box requests to whoever can answer them. ask gives each Request to the newest
 * live Script, which records it and replays queued answers. Without a Script it goes to a
 * registered Presenter that can show boxes; otherwise the request is printed to stderr and
 * answered with its closing or default button. Scripts form a stack, with g_script as the head and
 * each Private::previous linking to the one below. The button helpers work out which buttons are
 * offered, their order, and which answers closing and defaulting give.
 */
#include "platform/ui/ui.h"

#include <QCoreApplication>
#include <QQueue>

#include <array>
#include <bit>
#include <cstdio>
#include <utility>

namespace ui {

// answers are used first in, first out, one per ask. requests records every request, including
// those answered by the fallback.
struct Script::Private {
    QQueue<Button> answers;
    std::function<Button(const Request&)> fallback;
    QList<Request> requests;
    Script* previous = nullptr;
};

namespace {

Script* g_script = nullptr;
bool g_showWhenHeadless = false;
Presenter* g_presenter = nullptr;

// The order in which a box lays out its buttons and picks the first one.
constexpr std::array<Button, 7> kButtonOrder = {Yes, No, Ok, Cancel, Abort, Retry, Ignore};

// A box no one can answer counts as closed, so an unattended question never says Yes.
Button unanswered(const Request& request)
{
    const QByteArray line = (boxTitle(request) + QStringLiteral(": ") + request.text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    const Button closing = closingAnswer(request);
    return closing != NoButton ? closing : defaultAnswer(request);
}

} // namespace

Presenter::~Presenter() = default;

void setPresenter(Presenter* presenter)
{
    g_presenter = presenter;
}

Presenter* presenter()
{
    return g_presenter;
}

unsigned offeredButtons(const Request& request)
{
    // A request with no buttons offers Ok alone.
    return request.buttons == NoButton ? unsigned(Ok) : request.buttons;
}

QList<Button> buttonsInOrder(const Request& request)
{
    const unsigned buttons = offeredButtons(request);
    QList<Button> result;
    for (Button b : kButtonOrder) {
        if (buttons & b)
            result.append(b);
    }
    return result;
}

QString boxTitle(const Request& request)
{
    if (!request.title.isEmpty())
        return request.title;
    return g_presenter ? g_presenter->applicationTitle() : QCoreApplication::applicationName();
}

Button closingAnswer(const Request& request)
{
    const unsigned buttons = offeredButtons(request);
    // Cancel wins, then No, then the only button when exactly one is offered. For Yes|No this
    // gives No; for Abort|Retry|Ignore it gives NoButton, so unanswered falls back to
    // defaultAnswer, which gives Abort.
    if (buttons & Cancel)
        return Cancel;
    if (buttons & No)
        return No;
    if (std::has_single_bit(buttons))
        return Button(buttons);
    return NoButton;
}

Button defaultAnswer(const Request& request)
{
    const unsigned buttons = offeredButtons(request);
    // The request's default counts only if it is offered; otherwise the first offered button in
    // layout order is used.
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
    // A live Script takes precedence over any Presenter, so scripted tests never show a box.
    if (g_script) {
        Script::Private* d = g_script->d;
        d->requests.append(request);
        if (!d->answers.isEmpty())
            return d->answers.dequeue();
        // Once the queued answers run out, the fallback decides, or else the default button.
        return d->fallback ? d->fallback(request) : defaultAnswer(request);
    }
    if (!g_presenter || !g_presenter->canShowBoxes())
        return unanswered(request);
    return g_presenter->showBox(request);
}

void setShowBoxesWhenHeadless(bool show)
{
    g_showWhenHeadless = show;
}

bool showBoxesWhenHeadless()
{
    return g_showWhenHeadless;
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
    // Yes is the default, but an unanswered request gets No, because No is the closing answer.
    return ask({icon, title, text, Yes | No, Yes}) == Yes;
}

Script::Script() : d(new Private)
{
    // Each new Script is pushed on top and answers until it is destroyed.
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
        // Finds the Script just above this one and links it past this one.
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
