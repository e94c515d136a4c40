#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QPixmap;
class QWidget;

// The screenshot driver: every window of the suite shown as a real X window on a demo folder
// and saved as a PNG for people to look at. A program's windows are added as scenes (see
// console_scenes.cpp) and listed in scenes() in screenshot_driver.cpp.
namespace shots {

// The demo installation the windows are opened on.
struct Demo {
    QString root;       // everything lives below this folder
    QString programDir; // program folder with MAVO.INI, Version.INI, Logs/ (trailing '/')
    QString hostDir;    // host data folder with nuvsys.ini and MavoTestSetup.ini (trailing '/')
};

class Camera {
public:
    explicit Camera(const QString& outputFolder);
    // Shows `window` (if hidden), waits until the display server has drawn it and saves it
    // as <name>.png. Failures are counted and reported at the end.
    void take(QWidget* window, const QString& name);
    // The same, but the whole screen `window` is on: where it stands and whether it fits.
    void takeScreen(QWidget* window, const QString& name);
    // Runs `open`, which shows a modal window (a dialog or a box) and waits for it; that window
    // is saved as <name>.png (after `prepare`, when given, has set it up) and then dismissed
    // (rejected, or closed). A failure when none shows.
    void takeModal(const QString& name, const std::function<void()>& open,
                   const std::function<void(QWidget*)>& prepare = {});
    int taken() const { return m_taken; }
    int failed() const { return m_failed; }

private:
    void save(const QPixmap& pixmap, const QString& name);
    void waitUntilShown(QWidget* window);

    QString m_outputFolder;
    int m_taken = 0;
    int m_failed = 0;
};

struct Scene {
    QString name;
    std::function<void(Camera&, const Demo&)> play;
    // The screen the scene is made for (a small one, to show that windows fit it); empty: any.
    // scripts/screenshots plays such scenes under an X server of that size.
    QSize screen = {};
};

// Creates the demo folder under `root` (emptied first) and points the settings at it.
Demo makeDemo(const QString& root);
// Writes `bytes` to the file at `path`, making its folder (a scene's sample files).
void writeFile(const QString& path, const QByteArray& bytes);

QList<Scene> consoleScenes();
QList<Scene> editorScenes();
QList<Scene> loggingScenes();
QList<Scene> updaterScenes();

} // namespace shots
