// Runs one scenario with the suite's application object and prints what happened, one line per
// step, then each box the program asked for ("box|<icon>|<title>|<text>").
#include "platform/app/app.h"
#include "platform/ui/ui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

// Each line is written as UTF-8 and flushed at once, because standard output to a pipe is
// otherwise buffered and the parent reads it only after the probe ends.
void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs the function of each event posted to it.
class Handler : public QObject {
public:
    // Carries one function inside a QEvent of type User; the function is moved in and run once
    // when the event reaches the handler.
    struct Call : QEvent {
        explicit Call(std::function<void()> f) : QEvent(QEvent::User), run(std::move(f)) {}
        std::function<void()> run;
    };
    // Qt's queue takes ownership of the event and delivers it later from the event loop, so
    // nothing runs until Application::run or processEvents pumps events.
    void post(std::function<void()> f) { QCoreApplication::postEvent(this, new Call(std::move(f))); }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // The cast holds because this object is only ever posted Call events with type User.
        // Anything the function throws leaves through event() into the application object.
        static_cast<Call*>(e)->run();
        return true;
    }
};

// Counts how often the watched widget receives a Show event; it passes every event on to the base
// filter, so none is swallowed.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            ++shows;
        return QObject::eventFilter(watched, e);
    }
};

} // namespace

int main(int argc, char** argv)
{
    app::Application application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Probe"));
    // A missing argument gives an empty scenario, which falls through to the last branch and exit
    // code 100.
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    // Collects each box the program asks for during the run; its requests are printed as "box"
    // lines after the run.
    ui::Script script;
    Handler handler;
    QWidget window;
    ShowCounter counter;
    window.installEventFilter(&counter);
    QTimer timer;
    int ticks = 0;
    int result = -1;

    if (scenario == QLatin1String("posted")) {
        // The first function throws; the expected output shows the loop goes on, so the second
        // still prints "after" and ends the run with 5.
        handler.post([] { throw std::runtime_error("Boom in a handler"); });
        handler.post([] {
            say(QStringLiteral("after"));
            app::Application::terminate(5);
        });
        result = app::Application::run();
    } else if (scenario == QLatin1String("timer")) {
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            // The first tick throws; the timer keeps firing, so the second tick prints "tick 2"
            // and ends the run with 6.
            if (++ticks == 1)
                throw std::runtime_error("Timer failed");
            say(QStringLiteral("tick %1").arg(ticks));
            app::Application::terminate(6);
        });
        timer.start(0);
        result = app::Application::run();
    } else if (scenario == QLatin1String("unknown")) {
        // Throws a value that is not a std::exception; the expected box then reads "An unknown
        // error occurred.".
        handler.post([] { throw 42; });
        handler.post([] { app::Application::terminate(0); });
        result = app::Application::run();
    } else if (scenario == QLatin1String("nested")) {
        // A handler that pumps events while it works sees an inner handler fail, and goes on.
        handler.post([&] {
            handler.post([] { throw std::runtime_error("Inner failed: d\xc3\xa9j\xc3\xa0 vu"); });
            // Pumps the queue while the outer function is still running, so the inner failure is
            // delivered here, nested inside it.
            QCoreApplication::processEvents();
            say(QStringLiteral("outer continued"));
            app::Application::terminate(7);
        });
        result = app::Application::run();
    } else if (scenario == QLatin1String("before-run")) {
        QTimer::singleShot(0, &handler, [] { say(QStringLiteral("loop ran")); });
        // Terminating before the loop starts makes terminated() report 1 and run return 3; the
        // expected output holds neither "loop ran" nor a shown window.
        app::Application::terminate(3);
        say(QStringLiteral("terminated %1").arg(app::Application::terminated()));
        result = app::Application::run(&window);
    } else if (scenario == QLatin1String("in-loop")) {
        say(QStringLiteral("terminated %1").arg(app::Application::terminated()));
        // terminated() reads 0 before the loop; here run shows the window, then returns 4 from the
        // posted terminate.
        handler.post([] { app::Application::terminate(4); });
        result = app::Application::run(&window);
    } else {
        say(QStringLiteral("unknown scenario"));
        return 100;
    }

    // These lines and the box lines are what app_test.cpp compares, line by line, with its table.
    say(QStringLiteral("run returned %1").arg(result));
    say(QStringLiteral("window shown %1").arg(counter.shows));
    for (const ui::Request& r : script.requests())
        say(QStringLiteral("box|%1|%2|%3").arg(int(r.icon)).arg(r.title, r.text));
    return 0;
}
