/*
 * Implements the Presenter interface from ui.h with Qt Widgets: a QMessageBox built from a
 * Request, the application's override cursor, and the list of top-level widgets.
 * installWidgetPresenter hands one function-local static instance to setPresenter, so every call
 * installs the same object, which lives until the program exits. showBox turns the request's
 * buttons into QMessageBox standard buttons through one table and turns the clicked button back
 * through the same table, so both directions stay in step.
 */
#include "platform/ui/widget_presenter.h"

#include "platform/ui/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

#include <array>
#include <utility>

namespace ui {

namespace {

// Used in both directions, request to box and clicked button back to answer, so a pair added or
// changed here changes both.
constexpr std::array<std::pair<Button, QMessageBox::StandardButton>, 7> kStandardButtons = {{
    {Ok, QMessageBox::Ok},
    {Cancel, QMessageBox::Cancel},
    {Yes, QMessageBox::Yes},
    {No, QMessageBox::No},
    {Abort, QMessageBox::Abort},
    {Retry, QMessageBox::Retry},
    {Ignore, QMessageBox::Ignore},
}};

QMessageBox::StandardButton standardButton(Button button)
{
    for (const auto& [ours, standard] : kStandardButtons) {
        if (ours == button)
            return standard;
    }
    // A value that is no single entry, such as the combined Ok | Cancel, finds no pair and gives
    // NoButton.
    return QMessageBox::NoButton;
}

// The suite's texts break lines with a carriage return, which a Linux box would not show as
// a new line.
QString displayText(const QString& text)
{
    QString shown = text;
    // Pairs go first, so "a\r\nb" becomes "a\nb" rather than "a\n\nb", which replacing the lone
    // '\r' first would give.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QMessageBox::Icon boxIcon(Icon icon)
{
    switch (icon) {
    case Icon::None:
        return QMessageBox::NoIcon;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    }
    // Only reached for a value outside the five enumerators, for example an integer cast to Icon.
    return QMessageBox::NoIcon;
}

// While a box is up the pointer is the arrow, whatever busy cursor the caller set.
class ArrowCursor {
public:
    // Override cursors stack, so the destructor's restore brings back the caller's busy cursor
    // instead of clearing every override.
    ArrowCursor() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursor() { QGuiApplication::restoreOverrideCursor(); }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;
};

class WidgetPresenter final : public Presenter {
public:
    bool canShowBoxes() const override
    {
        // Only a QApplication can host a QMessageBox; a core or GUI-only application gets no box
        // even when headless boxes are asked for.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        if (showBoxesWhenHeadless())
            return true;
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }

    QString applicationTitle() const override
    {
        return QGuiApplication::applicationDisplayName().isEmpty() ? QCoreApplication::applicationName()
                                                                   : QGuiApplication::applicationDisplayName();
    }

    Button showBox(const Request& request) override
    {
        // Without a parent from the request the box goes over the active window, or stands alone
        // when none is active.
        QWidget* parent = request.parent ? request.parent : QApplication::activeWindow();
        QMessageBox box(boxIcon(request.icon), boxTitle(request), displayText(request.text), QMessageBox::NoButton,
                        parent);
        // Texts carry values from files and other programs: shown as they are, never as markup.
        box.setTextFormat(Qt::PlainText);
        if (!request.details.isEmpty())
            box.setDetailedText(displayText(request.details));
        for (Button b : buttonsInOrder(request))
            box.addButton(standardButton(b));
        const Button escape = closingAnswer(request);
        box.setDefaultButton(standardButton(defaultAnswer(request)));
        // Left unset for a request that cannot be closed.
        if (escape != NoButton)
            box.setEscapeButton(standardButton(escape));

        ArrowCursor arrow;
        // exec runs a nested event loop until the box closes; the ArrowCursor above stays alive
        // across it and restores the cursor when showBox returns.
        box.exec();
        if (QAbstractButton* clicked = box.clickedButton()) {
            const QMessageBox::StandardButton standard = box.standardButton(clicked);
            for (const auto& [ours, theirs] : kStandardButtons) {
                if (theirs == standard)
                    return ours;
            }
        }
        // No button was clicked: the closing answer, or the default for a box that cannot be
        // closed, matching what ask promises.
        return escape != NoButton ? escape : defaultAnswer(request);
    }

    bool overrideCursor(Qt::CursorShape shape) override
    {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return false;
        // Stacks over any earlier override; each true return needs one restoreCursor, while a
        // false one needs none.
        QGuiApplication::setOverrideCursor(QCursor(shape));
        return true;
    }

    void restoreCursor() override { QGuiApplication::restoreOverrideCursor(); }

    QObjectList topLevelWindows() const override
    {
        QObjectList windows;
        // Without a QApplication there are no widgets, so the list stays empty.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                windows.append(widget);
        }
        return windows;
    }
};

} // namespace

void installWidgetPresenter()
{
    // Created on the first call only; a second install passes the same pointer again, which is why
    // installing twice changes nothing.
    static WidgetPresenter presenter;
    setPresenter(&presenter);
}

} // namespace ui
