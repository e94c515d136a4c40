#include "common/caution.h"

#include "platform/ui/ui.h"

#include <QCursor>
#include <QGuiApplication>

namespace common {

ScopedCursor::ScopedCursor(Qt::CursorShape shape)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        m_active = true;
    }
}

ScopedCursor::~ScopedCursor()
{
    if (m_active)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace common

bool Caution(const QString& MessageString)
{
    const common::ScopedCursor arrow(Qt::ArrowCursor);
    ui::Request request;
    request.icon = ui::Icon::Warning;
    request.text = MessageString;
    request.buttons = ui::Yes | ui::No;
    return ui::ask(request) == ui::Yes;
}
