// Shows every window of the suite as a real window on a demo folder and saves a PNG of each
// (and of each page) under the folder given, for people to look at. Run under an X server
// (scripts/screenshots starts one): screenshot_driver <output folder> [--screen-sized] [scene name ...]

#include "tools/screenshots/shots.h"

#include "platform/ui/widget_presenter.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace shots {

namespace {

QList<Scene> scenes()
{
    return consoleScenes() + updaterScenes() + editorScenes() + loggingScenes();
}

// Handles events for `ms` milliseconds.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

} // namespace

Camera::Camera(const QString& outputFolder) : m_outputFolder(outputFolder)
{
    QDir().mkpath(outputFolder);
}

void Camera::waitUntilShown(QWidget* window)
{
    if (!window->isVisible())
        window->show();
    window->raise();
    QElapsedTimer timer;
    timer.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && timer.elapsed() < 5000)
        settle(20);
    settle(300); // the last paint and the window manager's frame
}

void Camera::save(const QPixmap& pixmap, const QString& name)
{
    const QString file = m_outputFolder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (pixmap.isNull() || !pixmap.save(file)) {
        ++m_failed;
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        return;
    }
    ++m_taken;
    std::printf("%s (%dx%d)\n", qPrintable(file), pixmap.width(), pixmap.height());
}

void Camera::take(QWidget* window, const QString& name)
{
    waitUntilShown(window);
    // A grab from the display server: what the window really shows on screen.
    QPixmap pixmap;
    if (QScreen* screen = window->screen())
        pixmap = screen->grabWindow(window->winId());
    save(pixmap, name);
}

void Camera::takeScreen(QWidget* window, const QString& name)
{
    waitUntilShown(window);
    QPixmap pixmap;
    if (QScreen* screen = window->screen())
        pixmap = screen->grabWindow(0);
    save(pixmap, name);
}

void Camera::takeModal(const QString& name, const std::function<void()>& open,
                       const std::function<void(QWidget*)>& prepare)
{
    QWidget* const before = QApplication::activeModalWidget();
    bool seen = false;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (seen || !modal || modal == before)
            return;
        seen = true;
        watch.stop();
        if (prepare)
            prepare(modal);
        take(modal, name);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    watch.start();
    open();
    watch.stop();
    if (!seen) {
        ++m_failed;
        std::fprintf(stderr, "no window showed for %s\n", qPrintable(name));
    }
}

} // namespace shots

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [scene ...]\n", argv[0]);
        return 2;
    }
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString demoRoot = output + QStringLiteral("/demo");
    // The windows read and write only the demo's settings (the start-up list included), and
    // meet only each other on the bus: a console or handler that runs for real (or another
    // screenshot run) must neither show in these pictures nor receive their messages.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(demoRoot + QStringLiteral("/config")));
    const QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/mavo-shots-XXXXXX"));
    if (!runtime.isValid()) {
        std::fprintf(stderr, "no private runtime folder: %s\n", qPrintable(runtime.errorString()));
        return 1;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    QApplication app(argc, argv);
    // Boxes the windows ask for show as they do in the programs.
    ui::installWidgetPresenter();
    QApplication::setApplicationName(QStringLiteral("MAVO"));
    // --screen-sized: play the scenes made for this screen's size (see Scene::screen) instead of
    // the others.
    bool screenSized = false;
    QStringList wanted;
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--screen-sized"))
            screenSized = true;
        else
            wanted << arg;
    }
    const QSize screenSize = QGuiApplication::primaryScreen()->size();

    shots::Camera camera(output);
    int played = 0;
    for (const shots::Scene& scene : shots::scenes()) {
        if (!wanted.isEmpty() && !wanted.contains(scene.name))
            continue;
        if (screenSized ? scene.screen != screenSize : !scene.screen.isEmpty()) {
            if (wanted.contains(scene.name))
                std::printf("%s is made for a %dx%d screen: not played on this one\n", qPrintable(scene.name),
                            scene.screen.width(), scene.screen.height());
            continue;
        }
        const shots::Demo demo = shots::makeDemo(demoRoot);
        scene.play(camera, demo);
        ++played;
    }
    std::printf("%d scene(s), %d picture(s), %d failure(s)\n", played, camera.taken(), camera.failed());
    return camera.failed() == 0 && played > 0 ? 0 : 1;
}
