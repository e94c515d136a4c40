/*
 * Checks that Caution asks exactly one Yes/No warning and returns true only for Yes. While asking,
 * it shows the arrow cursor, then restores whatever override was set before, even when the dialog
 * throws. Also checks that CloseAllCompDataSet and CloseApplicationDataSet close active datasets
 * under an hourglass. A dataset whose close throws does not stop the others or keep the cursor
 * from being restored. ui::Script answers each dialog in place of a user. CursorTest's TearDown
 * pops every override cursor so no case leaks into the next.
 */
#include "common/caution.h"
#include "common/datasets.h"
#include "platform/tables/dataset.h"
#include "platform/ui/ui.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// The shape of the screen cursor the program shows now; -1 for the normal (no override).
int currentShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    // Qt keeps override cursors on a stack; only the top one is visible.
    return cursor ? int(cursor->shape()) : -1;
}

class CursorTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Pops the whole stack, however many overrides a case pushed.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
};

TEST_F(CursorTest, CautionIsTrueOnlyForYes)
{
    struct Case {
        ui::Button answer;
        bool expected;
    };
    const Case cases[] = {{ui::Yes, true}, {ui::No, false}, {ui::Cancel, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        // A fresh script per case, so requests() holds only this case's dialog.
        ui::Script script;
        script.answer(c.answer);
        EXPECT_EQ(Caution(QStringLiteral("Delete the schedule?")), c.expected);
        ASSERT_EQ(script.requests().size(), 1);
        const ui::Request& request = script.requests().first();
        EXPECT_EQ(request.text, QStringLiteral("Delete the schedule?"));
        EXPECT_EQ(request.icon, ui::Icon::Warning);
        EXPECT_EQ(request.buttons, unsigned(ui::Yes | ui::No));
    }
}

TEST_F(CursorTest, CautionShowsTheArrowAndRestoresThePreviousCursor)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        int shapeBefore;
    };
    const Case cases[] = {
        {"normal cursor", [] {}, -1},
        {"hourglass", [] { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }, int(Qt::WaitCursor)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // -2 stays if the fallback never ran, telling that apart from any real shape or -1.
        int shapeWhileAsking = -2;
        ui::Script script;
        script.setFallback([&](const ui::Request&) {
            shapeWhileAsking = currentShape();
            return ui::Yes;
        });
        EXPECT_TRUE(Caution(QStringLiteral("Go on?")));
        EXPECT_EQ(shapeWhileAsking, int(Qt::ArrowCursor));
        EXPECT_EQ(currentShape(), c.shapeBefore);
        // Clears the hourglass pushed by before() so the next case starts from no override.
        TearDown();
    }
}

TEST_F(CursorTest, CautionPassesOnAFailingDialogAfterRestoringTheCursor)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ui::Script script;
    script.setFallback([](const ui::Request&) -> ui::Button { throw std::runtime_error("no display"); });
    EXPECT_THROW(Caution(QStringLiteral("Go on?")), std::runtime_error);
    // Caution popped its own arrow before the error left it; one more restore empties the stack.
    EXPECT_EQ(currentShape(), int(Qt::WaitCursor));
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(currentShape(), -1);
}

// Counts close calls and records the cursor during each. A failing dataset throws before marking
// itself inactive, so it stays active.
class FakeDataSet : public tb::DataSet {
public:
    FakeDataSet(QObject* parent, bool active) : tb::DataSet(parent), isActive(active) {}
    bool active() const override { return isActive; }
    void open() override { isActive = true; }
    void close() override
    {
        ++closes;
        shapeWhileClosing = currentShape();
        if (failing)
            throw std::runtime_error("close refused");
        isActive = false;
    }
    void refresh() override {}
    bool isActive = false;
    bool failing = false;
    int closes = 0;
    int shapeWhileClosing = -2;
};

TEST_F(CursorTest, DataSetWalkShowsTheHourglassAndRestoresTheCursor)
{
    QWidget form;
    auto* failing = new FakeDataSet(&form, true);
    failing->failing = true;
    // Parented through a plain widget, so the walk must reach grandchildren, not just direct
    // children.
    auto* table = new FakeDataSet(new QWidget(&form), true);

    // A distinct shape that the walk must hand back afterwards.
    QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor));
    CloseAllCompDataSet(&form);
    EXPECT_EQ(failing->shapeWhileClosing, int(Qt::WaitCursor));
    EXPECT_EQ(table->shapeWhileClosing, int(Qt::WaitCursor));
    EXPECT_FALSE(table->isActive);
    EXPECT_EQ(currentShape(), int(Qt::IBeamCursor)) << "restored also after a failing dataset";
}

TEST_F(CursorTest, CloseApplicationDataSetReachesFormsAndDataModulesOnce)
{
    auto form = std::make_unique<QWidget>();
    auto* onForm = new FakeDataSet(new QWidget(form.get()), true);
    // A dialog is its own window but belongs to the form: reached through the form only.
    // Its dataset refuses to close, so a second visit would show as a second attempt.
    auto* dialog = new QDialog(form.get());
    auto* onDialog = new FakeDataSet(dialog, true);
    onDialog->failing = true;
    auto otherForm = std::make_unique<QWidget>();
    auto* onOtherForm = new FakeDataSet(otherForm.get(), true);
    // Parented to the application instance, like a data module.
    auto dataModule = std::make_unique<QObject>(QCoreApplication::instance());
    auto* inModule = new FakeDataSet(dataModule.get(), true);
    QObject unowned;
    // Owned by no form and no application object, so neither walk reaches it.
    FakeDataSet elsewhere(&unowned, true);

    CloseApplicationDataSet();

    for (FakeDataSet* ds : {onForm, onDialog, onOtherForm, inModule}) {
        // Only onDialog stays active, because its close throws; closes == 1 shows the dialog was
        // not visited twice.
        EXPECT_EQ(ds->isActive, ds == onDialog);
        EXPECT_EQ(ds->closes, 1);
        EXPECT_EQ(ds->shapeWhileClosing, int(Qt::WaitCursor));
    }
    EXPECT_TRUE(elsewhere.isActive);
    EXPECT_EQ(elsewhere.closes, 0);
    EXPECT_EQ(currentShape(), -1);
}

} // namespace
