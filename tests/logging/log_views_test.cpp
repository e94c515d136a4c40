// The widget views and labels a window hands to the loggers.
#include "logging/log_views_ui.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <memory>

namespace {

template <typename View, typename Widget> void checkView(const char* name)
{
    SCOPED_TRACE(name);
    auto widget = std::make_unique<Widget>();
    View view(widget.get());
    EXPECT_EQ(view.lineCount(), 0);
    view.addEntry(QStringLiteral("first"));
    view.addEntry(QStringLiteral("second\r\n   continued"));
    view.addEntry(QStringLiteral("third"));
    EXPECT_EQ(view.lineCount(), 4);
    view.deleteFirstLines(2);
    EXPECT_EQ(view.lineCount(), 2);
    view.deleteFirstLines(5);
    EXPECT_EQ(view.lineCount(), 0);

    // The window may go before the logger lets go of the view.
    widget.reset();
    view.addEntry(QStringLiteral("ignored"));
    EXPECT_EQ(view.lineCount(), 0);
}

TEST(LogViews, WidgetViewsCountAndDropLines)
{
    checkView<logging::PlainTextEditLogView, QPlainTextEdit>("plain text edit");
    checkView<logging::ListWidgetLogView, QListWidget>("list widget");
}

// A widget not on show gets its lines when it shows; they are counted and dropped all the same.
TEST(LogViews, PlainTextEditKeepsTheLinesAfterTheDroppedOnes)
{
    struct Case {
        const char* name;
        int shownAfter; // lines added before the widget shows
    };
    for (const Case& c : {Case{"shown from the start", 0}, Case{"shown in between", 2}, Case{"shown at the end", 5}}) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit edit;
        logging::PlainTextEditLogView view(&edit);
        for (int i = 0; i < 5; ++i) {
            if (i == c.shownAfter)
                edit.show();
            view.addEntry(QStringLiteral("line %1").arg(i));
        }
        EXPECT_EQ(view.lineCount(), 5);
        view.deleteFirstLines(3);
        EXPECT_EQ(view.lineCount(), 2);
        edit.show();
        EXPECT_EQ(edit.toPlainText(), QStringLiteral("line 3\nline 4"));
    }
}

TEST(LogViews, LabelShowsTheCaption)
{
    auto label = std::make_unique<QLabel>();
    logging::LabelFileName caption(label.get());
    caption.setCaption(QStringLiteral("/logs/CwHn_Current_240315142530_Fri_15Mar2024_Normal.Log"));
    EXPECT_EQ(label->text(), QStringLiteral("/logs/CwHn_Current_240315142530_Fri_15Mar2024_Normal.Log"));
    label.reset();
    caption.setCaption(QStringLiteral("no label any more"));
}

} // namespace
