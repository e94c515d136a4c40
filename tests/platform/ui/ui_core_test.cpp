#include "platform/ui/ui.h"

#include <gtest/gtest.h>

// A program without widgets (or a test with a core application) never blocks on a box, and an
// unattended question is answered as if the box were closed, never with Yes.
TEST(UiWithoutWidgets, BoxesAreAnsweredAsClosed)
{
    EXPECT_FALSE(ui::askYesNo(QStringLiteral("Delete everything?")));
    EXPECT_EQ(ui::ask({ui::Icon::Warning, QStringLiteral("T"), QStringLiteral("Go on?"), ui::Yes | ui::No | ui::Cancel,
                       ui::Yes}),
              ui::Cancel);
    EXPECT_EQ(ui::ask({ui::Icon::Error, {}, QStringLiteral("Failed"), ui::Abort | ui::Retry | ui::Ignore, ui::Retry}),
              ui::Retry);
    EXPECT_EQ(ui::ask({ui::Icon::Information, {}, QStringLiteral("Done"), ui::NoButton, ui::NoButton}), ui::Ok);
}
