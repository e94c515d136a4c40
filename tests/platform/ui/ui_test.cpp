/*
 * Tests ui's message boxes in three ways. The first is ui::Script, which records every request and
 * answers it from a queue, else from a fallback. The second is the headless path with no script,
 * which never blocks. The third is real QMessageBox windows, clicked from a zero-delay timer.
 * Scripts nest, and the inner one answers until it is destroyed. The rules pinned down are these:
 * the answer is the offered default, else the first offered button in display order, else Ok; a
 * closed box gives Cancel, else No, else its only button.
 */
#include "platform/ui/ui.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Builds a Question request titled "Title", so each test sets only the buttons, default and text
// it cares about.
ui::Request request(unsigned buttons, ui::Button defaultButton = ui::NoButton,
                    const QString& text = QStringLiteral("text"))
{
    ui::Request r;
    r.icon = ui::Icon::Question;
    r.title = QStringLiteral("Title");
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return r;
}

TEST(UiScript, QueuedAnswersComeFirstThenTheFallback)
{
    ui::Script script;
    script.answer(ui::No);
    script.answer(ui::Retry);
    // The queued No wins over the request's default of Yes, so a queued answer takes precedence
    // over any default.
    EXPECT_EQ(ui::ask(request(ui::Yes | ui::No, ui::Yes, QStringLiteral("one"))), ui::No);
    EXPECT_EQ(ui::ask(request(ui::Abort | ui::Retry | ui::Ignore, ui::NoButton, QStringLiteral("two"))), ui::Retry);
    // Queue empty: the standard fallback gives the default button, else the first one.
    EXPECT_EQ(ui::ask(request(ui::Yes | ui::No, ui::No, QStringLiteral("three"))), ui::No);
    // The queue is empty and no fallback is set, so the standard fallback picks askYesNo's default
    // Yes, and the call returns true.
    EXPECT_TRUE(ui::askYesNo(QStringLiteral("four")));

    // A custom fallback replaces the standard one and may decide from anything in the request,
    // here its text.
    script.setFallback([](const ui::Request& r) { return r.text == QLatin1String("five") ? ui::Cancel : ui::Ok; });
    EXPECT_EQ(ui::ask(request(ui::Ok | ui::Cancel, ui::Ok, QStringLiteral("five"))), ui::Cancel);
    script.answer(ui::Ok);
    EXPECT_EQ(ui::ask(request(ui::Ok | ui::Cancel, ui::Ok, QStringLiteral("six"))), ui::Ok);

    // Every request is recorded in order, whether a queued answer or the fallback answered it.
    EXPECT_EQ(script.texts(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                           QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six")}));
    ASSERT_EQ(script.requests().size(), 6);
    EXPECT_EQ(script.requests().at(1).buttons, unsigned(ui::Abort | ui::Retry | ui::Ignore));
    EXPECT_EQ(script.requests().at(0).title, QStringLiteral("Title"));
}

TEST(UiScript, ShorthandsAskWithTheirIconButtonsAndDefault)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        ui::Icon icon;
        unsigned buttons;
        ui::Button defaultButton;
    };
    const Case cases[] = {
        {"message", [] { ui::showMessage(QStringLiteral("t"), QStringLiteral("T")); }, ui::Icon::Information, ui::Ok,
         ui::Ok},
        {"warning", [] { ui::showWarning(QStringLiteral("t"), QStringLiteral("T")); }, ui::Icon::Warning, ui::Ok,
         ui::Ok},
        {"error", [] { ui::showError(QStringLiteral("t"), QStringLiteral("T")); }, ui::Icon::Error, ui::Ok, ui::Ok},
        {"question", [] { ui::askYesNo(QStringLiteral("t"), QStringLiteral("T")); }, ui::Icon::Question,
         ui::Yes | ui::No, ui::Yes},
        {"warning question", [] { ui::askYesNo(QStringLiteral("t"), QStringLiteral("T"), ui::Icon::Warning); },
         ui::Icon::Warning, ui::Yes | ui::No, ui::Yes},
    };
    // A fresh Script for each row keeps the records apart. Each shorthand must produce exactly one
    // request whose icon, buttons and default match the row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Script script;
        c.call();
        ASSERT_EQ(script.requests().size(), 1);
        const ui::Request& r = script.requests().first();
        EXPECT_EQ(r.icon, c.icon);
        EXPECT_EQ(r.buttons, c.buttons);
        EXPECT_EQ(r.defaultButton, c.defaultButton);
        EXPECT_EQ(r.text, QStringLiteral("t"));
        EXPECT_EQ(r.title, QStringLiteral("T"));
    }

    ui::Script script;
    script.answer(ui::Yes);
    script.answer(ui::No);
    // askYesNo turns a Yes answer into true and a No answer into false.
    EXPECT_TRUE(ui::askYesNo(QStringLiteral("a")));
    EXPECT_FALSE(ui::askYesNo(QStringLiteral("b")));
}

TEST(UiScript, InnerScriptAnswersUntilItGoes)
{
    ui::Script outer;
    outer.answer(ui::No);
    {
        ui::Script inner;
        inner.answer(ui::Yes);
        EXPECT_TRUE(ui::askYesNo(QStringLiteral("inner")));
        EXPECT_EQ(inner.texts(), QStringList{QStringLiteral("inner")});
    }
    // Once the inner script is destroyed, the outer one answers again, and the inner question
    // never appears in the outer record.
    EXPECT_FALSE(ui::askYesNo(QStringLiteral("outer")));
    EXPECT_EQ(outer.texts(), QStringList{QStringLiteral("outer")});
}

TEST(UiDefaults, DefaultButtonOrFirstInDisplayOrder)
{
    struct Case {
        unsigned buttons;
        ui::Button defaultButton;
        ui::Button expected;
    };
    // Display order puts Yes before No, Ok before Cancel, and Abort before Retry and Ignore. With
    // no buttons offered at all, the answer is Ok.
    const Case cases[] = {
        {ui::Yes | ui::No | ui::Cancel, ui::NoButton, ui::Yes},
        {ui::Ok | ui::Cancel, ui::NoButton, ui::Ok},
        {ui::Abort | ui::Retry | ui::Ignore, ui::NoButton, ui::Abort},
        {ui::Yes | ui::No, ui::No, ui::No},
        {ui::Yes | ui::No, ui::Ok, ui::Yes}, // a default that is not offered does not count
        {ui::NoButton, ui::NoButton, ui::Ok},
    };
    for (const Case& c : cases) {
        // The trace shows the button mask as a plain number.
        SCOPED_TRACE(c.buttons);
        EXPECT_EQ(ui::defaultAnswer(request(c.buttons, c.defaultButton)), c.expected);
    }
}

TEST(UiOffscreen, WithoutAScriptNothingBlocksAndQuestionsAnswerAsClosed)
{
    // The run uses the offscreen platform, where nobody could click a box. Without a script,
    // messages return at once and questions are answered as if the box were closed, never with
    // Yes.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    ui::showMessage(QStringLiteral("Nobody sees this"));
    ui::showError(QStringLiteral("Nor this"));
    EXPECT_FALSE(ui::askYesNo(QStringLiteral("Overwrite?")));
    EXPECT_EQ(ui::ask(request(ui::Ok | ui::Cancel, ui::Ok)), ui::Cancel);
}

// Real boxes, answered from a zero-delay timer that runs inside the box's own event loop.
class UiRealBox : public ::testing::Test {
protected:
    // Lets ui show real boxes even on the headless platform. TearDown switches this off again so
    // later tests get the non-blocking behaviour.
    void SetUp() override { ui::setShowBoxesWhenHeadless(true); }
    void TearDown() override { ui::setShowBoxesWhenHeadless(false); }

    // The timer is queued before ui::ask starts its modal loop, so its callback runs inside that
    // loop while activeModalWidget is the box. act must end the box, or ui::ask never returns.
    ui::Button askAndThen(const ui::Request& r, std::function<void(QMessageBox*)> act)
    {
        QTimer::singleShot(0, qApp, [act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            EXPECT_NE(box, nullptr);
            if (box)
                act(box);
        });
        return ui::ask(r);
    }
};

TEST_F(UiRealBox, ShowsTitleTextIconButtonsAndDefault)
{
    ui::Request r = request(ui::Yes | ui::No | ui::Cancel, ui::No, QStringLiteral("Save the changes?"));
    r.icon = ui::Icon::Warning;
    const ui::Button answer = askAndThen(r, [](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Title"));
        EXPECT_EQ(box->text(), QStringLiteral("Save the changes?"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // defaultButton gives a QPushButton, so it is cast to match button(), which gives a
        // QAbstractButton.
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(answer, ui::Yes);
}

TEST_F(UiRealBox, TextIsShownAsPlainTextNeverAsMarkup)
{
    // The markup must reach the user as plain characters. A rich-text box would render the bold
    // tag and try to load the image.
    const ui::Request r = request(ui::Ok, ui::Ok, QStringLiteral("Invalid Emp Id:<b>12</b><img src=x>"));
    askAndThen(r, [](QMessageBox* box) {
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Ok)->click();
    });
}

// A long list goes below the text, shown on demand; a box without one has no details.
TEST_F(UiRealBox, DetailsAreShownOnDemandBelowTheText)
{
    ui::Request r = request(ui::Ok, ui::Ok, QStringLiteral("3 lines were not imported:"));
    // The details contain a lone \r, which must come out as \n; the markup inside the details
    // stays as written.
    r.details = QStringLiteral("Line 1: a\rLine 2: b\nLine 3: <b>c</b>");
    askAndThen(r, [](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("3 lines were not imported:"));
        EXPECT_EQ(box->detailedText(), QStringLiteral("Line 1: a\nLine 2: b\nLine 3: <b>c</b>"));
        box->button(QMessageBox::Ok)->click();
    });
    askAndThen(request(ui::Ok), [](QMessageBox* box) {
        EXPECT_EQ(box->detailedText(), QString());
        box->button(QMessageBox::Ok)->click();
    });
}

TEST_F(UiRealBox, ClosingAnswersCancelElseNoElseTheOnlyButton)
{
    struct Case {
        unsigned buttons;
        ui::Button expected;
    };
    // Each row is checked twice: once with reject, which is what Escape does, and once with close,
    // as from the title bar. Both must give the same answer.
    const Case cases[] = {
        {ui::Yes | ui::No | ui::Cancel, ui::Cancel},
        {ui::Ok | ui::Cancel, ui::Cancel},
        {ui::Yes | ui::No, ui::No},
        {ui::Ok, ui::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        EXPECT_EQ(askAndThen(request(c.buttons), [](QMessageBox* box) { box->reject(); }), c.expected);
        EXPECT_EQ(askAndThen(request(c.buttons), [](QMessageBox* box) { box->close(); }), c.expected);
    }
}

TEST_F(UiRealBox, PointerIsTheArrowWhileTheBoxIsUpAndComesBackAfter)
{
    // The wait cursor set here must be covered by an arrow while the box is up and be back on top
    // afterwards. The test restores it itself so the override does not leak into later tests.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ui::Request r = request(ui::Ok);
    // With an empty title, the box must fall back to the application's name.
    r.title.clear();
    askAndThen(r, [](QMessageBox* box) {
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName()); // no title: the program's name
        box->button(QMessageBox::Ok)->click();
    });
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
}

} // namespace
