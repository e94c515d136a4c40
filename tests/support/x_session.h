#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

namespace testing_support {

// A private X server (Xvfb, on a display number it chose itself) and real input events into it
// (xdotool), for tests that drive a program as a person would. The server ends with the object.
class XSession {
public:
    explicit XSession(const QSize& screen = QSize(1280, 1024));
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // ":<n>", empty when Xvfb did not start.
    QString display() const { return m_display; }
    // This process's environment with DISPLAY set to the server and the xcb platform.
    QProcessEnvironment environment() const;

    // Runs xdotool on the server; its output, trimmed.
    QString xdo(const QStringList& arguments) const;
    // The first visible window whose name matches `pattern`, once there is one; empty on time-out.
    QString waitForWindow(const QString& pattern, int timeoutMs = 20000) const;
    // True once the window is gone or no longer visible.
    bool windowGone(const QString& id, int timeoutMs = 20000) const;
    void focus(const QString& id) const;
    // A left click at a point of the window.
    void click(const QString& id, int x, int y) const;
    // What the window shows on the server now (its contents as drawn, without a frame); a null
    // image when it cannot be read.
    QImage grab(const QString& id) const;

private:
    QProcess m_server;
    QString m_display;
};

} // namespace testing_support
