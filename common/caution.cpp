/*
 * Scopes the screen cursor through the dialog seam's presenter, and shows a Yes/No warning with
 * the arrow cursor while the dialog is up.
 */
#include "common/caution.h"

#include "platform/ui/ui.h"

namespace common {

ScopedCursor::ScopedCursor(Qt::CursorShape shape)
{
    if (ui::Presenter* presenter = ui::presenter())
        m_active = presenter->overrideCursor(shape);
}

ScopedCursor::~ScopedCursor()
{
    // Only an override this guard set is restored, so a missing presenter or a refused override
    // leaves the cursor alone.
    if (!m_active)
        return;
    if (ui::Presenter* presenter = ui::presenter())
        presenter->restoreCursor();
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
