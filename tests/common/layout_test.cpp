/*
 * Tests saving a window's layout to the settings store with RegSaveCompStatus, and the
 * NeedSaveStatus gate that switches saving off. TestWindow builds a form holding one component of
 * each kind: grid, list view, tab pages, aligned panels, edit boxes, a label, a data set and a
 * child dialog. LayoutTest points XDG_CONFIG_HOME at a fresh temporary folder before every test,
 * so each test starts with an empty store, and installs a fixed data-set field source that
 * TearDown removes again. The tests read key and value names back through registry::Registry; a
 * component's values land under Saved, then the component's name, then a key chosen by its kind.
 */
#include "common/layout.h"

#include "platform/registry/registry.h"
#include "platform/tables/dataset.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The base path passed to every save; the window's own values land two levels below it, under the
// window name twice.
const QString P = QStringLiteral("Software\\KAJ\\MAVO\\ControlPanel\\FormInfo\\V2016.003");
const QString W = QStringLiteral("MainFrm");
const QString Saved = P + QStringLiteral("\\MainFrm\\MainFrm"); // where the window and its parts land

// Reports itself active and does nothing on open, close or refresh, so the layout code can handle
// it like an open data set with no data behind it.
class FakeDataSet : public tb::DataSet {
public:
    using tb::DataSet::DataSet;
    bool active() const override { return true; }
    void open() override {}
    void close() override {}
    void refresh() override {}
};

// A small window with one component of every kind.
struct TestWindow {
    TestWindow()
    {
        form = std::make_unique<QWidget>();
        form->setObjectName(W);

        // Column 0 has the caption "Call Type" but the field name "CallType" under Qt::UserRole,
        // and the saved names use "CallType_"; CallDate has no field name, so its caption gives
        // "CallDate_".
        auto* model = new QStandardItemModel(2, 3, form.get());
        model->setHorizontalHeaderLabels(
            {QStringLiteral("Call Type"), QStringLiteral("CallDate"), QStringLiteral("Secret")});
        model->setHeaderData(0, Qt::Horizontal, QStringLiteral("CallType"),
                             Qt::UserRole); // field name apart from the caption
        grid = new QTableView(form.get());
        grid->setObjectName(QStringLiteral("grdCalls"));
        grid->setModel(model);
        // Read back as the grid's RowHeightPercent value, 120.
        grid->setProperty(layout::RowHeightPercentProperty, 120);
        grid->horizontalHeader()->resizeSection(0, 100);
        grid->horizontalHeader()->resizeSection(1, 70);
        // Moving visual section 1 to position 0 makes CallDate_Index 0 and CallType_Index 1.
        grid->horizontalHeader()->moveSection(1, 0); // the user dragged CallDate to the front
        // The hidden "Secret" column gets no values at all.
        grid->setColumnHidden(2, true);

        list = new QTreeWidget(form.get());
        list->setObjectName(QStringLiteral("lvEmployees"));
        list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date")});
        // With stretching off, the last column keeps its 80 instead of filling the remaining
        // width, so "Date: Width" reads back as 80.
        list->header()->setStretchLastSection(false);
        list->header()->resizeSection(0, 120);
        list->header()->resizeSection(1, 80);

        pages = new QTabWidget(form.get());
        pages->setObjectName(QStringLiteral("pcMain"));
        for (const char* name : {"tsFirst", "tsSecond"}) {
            auto* page = new QWidget;
            page->setObjectName(QLatin1String(name));
            pages->addTab(page, QLatin1String(name));
        }
        // The current page index, 1, is saved as the value named after the tab widget.
        pages->setCurrentIndex(1);

        panelTop = new QWidget(form.get());
        panelTop->setObjectName(QStringLiteral("pnlTop"));
        panelTop->setProperty(layout::AlignProperty, layout::alTop);
        // Read back as Top 6, Left 5, Width 400 and Height 40 when the alignment is one that
        // stores bounds.
        panelTop->setGeometry(5, 6, 400, 40);

        auto* panelClient = new QWidget(form.get());
        panelClient->setObjectName(QStringLiteral("pnlClient"));
        panelClient->setProperty(layout::AlignProperty, layout::alClient);
        auto* edit = new QLineEdit(panelClient);
        edit->setObjectName(QStringLiteral("edtName"));
        edit->setGeometry(1, 2, 30, 20);

        auto* label = new QLabel(QStringLiteral("Name"), form.get());
        label->setObjectName(QStringLiteral("lblName"));

        // A container with no name writes nothing itself, but the named edit inside it is still
        // saved as edtInner.
        auto* unnamed = new QWidget(form.get());
        auto* inner = new QLineEdit(unnamed);
        inner->setObjectName(QStringLiteral("edtInner"));

        auto* table = new FakeDataSet(form.get());
        table->setObjectName(QStringLiteral("tblCalls"));

        // The dialog is a child of the form, so it gets its own FormState under dlgOptions and its
        // edit box is saved below that.
        dialog = new QDialog(form.get());
        dialog->setObjectName(QStringLiteral("dlgOptions"));
        dialog->setGeometry(50, 60, 200, 100);
        auto* option = new QLineEdit(dialog);
        option->setObjectName(QStringLiteral("edtOption"));

        form->setGeometry(30, 40, 500, 300);
    }

    std::unique_ptr<QWidget> form;
    QTableView* grid = nullptr;
    QTreeWidget* list = nullptr;
    QTabWidget* pages = nullptr;
    QWidget* panelTop = nullptr;
    QDialog* dialog = nullptr;
};

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_config = testing_support::makeTempDir() + QStringLiteral("/config");
        // The store lives under XDG_CONFIG_HOME, so each test gets its own empty store.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
        // Field B has false as its last member and is left out of DataSetState, which holds only
        // A_ and C_ values.
        layout::setDataSetFieldSource([](const tb::DataSet&) {
            return QList<layout::FieldLayout>{{QStringLiteral("A"), 0, 10, true},
                                              {QStringLiteral("B"), 1, 8, false},
                                              {QStringLiteral("C"), 2, 5, true}};
        });
    }
    // Resets the source so that no later test sees a lambda that may capture a finished test's
    // locals.
    void TearDown() override { layout::setDataSetFieldSource({}); }

    // Opens without creating (false), so a missing key gives nullopt rather than an empty new key.
    static std::optional<qint32> value(const QString& key, const QString& name)
    {
        registry::Registry reg;
        if (!reg.openKey(key, false))
            return std::nullopt;
        return reg.readInteger(name);
    }
    static QStringList names(const QString& key)
    {
        registry::Registry reg;
        return reg.openKey(key, false) ? reg.valueNames() : QStringList();
    }
    static bool exists(const QString& key) { return registry::Registry().keyExists(key); }
    static void setGate(const QString& key, qint32 gate)
    {
        registry::Registry reg;
        ASSERT_TRUE(reg.openKey(key, true));
        reg.writeInteger(QStringLiteral("NeedSaveStatus"), gate);
    }

    QString m_config;
};

TEST_F(LayoutTest, NormalWindowSavesEveryKindUnderItsOwnKey)
{
    TestWindow window;
    window.form->show();
    RegSaveCompStatus(window.form.get(), P, W);

    // The saved bounds come from the frame geometry, including the frame, not from the client
    // area.
    const QRect bounds = window.form->frameGeometry();
    // The names are expected in the store's own order: WindowState, Top, Width, Left, Height.
    EXPECT_EQ(names(Saved + QStringLiteral("\\FormState")),
              QStringList({QStringLiteral("WindowState"), QStringLiteral("Top"), QStringLiteral("Width"),
                           QStringLiteral("Left"), QStringLiteral("Height")}));
    EXPECT_EQ(value(Saved + QStringLiteral("\\FormState"), QStringLiteral("WindowState")), 0);
    EXPECT_EQ(value(Saved + QStringLiteral("\\FormState"), QStringLiteral("Top")), bounds.top());
    EXPECT_EQ(value(Saved + QStringLiteral("\\FormState"), QStringLiteral("Left")), bounds.left());
    EXPECT_EQ(value(Saved + QStringLiteral("\\FormState"), QStringLiteral("Width")), bounds.width());
    EXPECT_EQ(value(Saved + QStringLiteral("\\FormState"), QStringLiteral("Height")), bounds.height());

    // Grid: visible columns in their on-screen order, the hidden one left out.
    const QString grid = Saved + QStringLiteral("\\grdCalls\\GridState");
    EXPECT_EQ(names(grid), QStringList({QStringLiteral("RowHeightPercent"), QStringLiteral("CallDate_Index"),
                                        QStringLiteral("CallDate_DisplayWidth"), QStringLiteral("CallType_Index"),
                                        QStringLiteral("CallType_DisplayWidth")}));
    EXPECT_EQ(value(grid, QStringLiteral("RowHeightPercent")), 120);
    EXPECT_EQ(value(grid, QStringLiteral("CallDate_Index")), 0);
    EXPECT_EQ(value(grid, QStringLiteral("CallType_Index")), 1);
    // Widths are stored in widths of the character '0'; if '0' is 7 pixels wide, 100 pixels gives
    // 14 and 70 gives 10.
    const double charWidth = window.grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    EXPECT_EQ(value(grid, QStringLiteral("CallType_DisplayWidth")), qRound(100 / charWidth));
    EXPECT_EQ(value(grid, QStringLiteral("CallDate_DisplayWidth")), qRound(70 / charWidth));

    const QString list = Saved + QStringLiteral("\\lvEmployees\\ListViewStatus");
    EXPECT_EQ(names(list), QStringList({QStringLiteral("Name: Width"), QStringLiteral("Date: Width")}));
    EXPECT_EQ(value(list, QStringLiteral("Name: Width")), 120);
    EXPECT_EQ(value(list, QStringLiteral("Date: Width")), 80);

    EXPECT_EQ(value(Saved + QStringLiteral("\\pcMain\\PageControlStatus"), QStringLiteral("pcMain")), 1);

    const QString dataSet = Saved + QStringLiteral("\\tblCalls\\DataSetState");
    EXPECT_EQ(names(dataSet), QStringList({QStringLiteral("A_Index"), QStringLiteral("A_DisplayWidth"),
                                           QStringLiteral("C_Index"), QStringLiteral("C_DisplayWidth")}));
    EXPECT_EQ(value(dataSet, QStringLiteral("C_Index")), 2);
    EXPECT_EQ(value(dataSet, QStringLiteral("C_DisplayWidth")), 5);

    // Components inside an unnamed container and a window below are found; labels and Qt's own
    // parts write nothing.
    EXPECT_TRUE(exists(Saved + QStringLiteral("\\edtInner\\WinControlState")));
    EXPECT_TRUE(exists(Saved + QStringLiteral("\\dlgOptions\\FormState")));
    EXPECT_TRUE(exists(Saved + QStringLiteral("\\dlgOptions\\edtOption\\WinControlState")));
    EXPECT_FALSE(exists(Saved + QStringLiteral("\\lblName")));
    // The whole store file is searched, so any value from Qt's internal "qt_" child objects would
    // show up here.
    const QString store = QString::fromUtf8(testing_support::readFile(registry::storeFileName()));
    EXPECT_FALSE(store.contains(QStringLiteral("qt_"))) << store.toStdString();
}

TEST_F(LayoutTest, WindowedControlsStoreBoundsOnlyWhenAlignedToAnEdge)
{
    struct Case {
        layout::TAlign align;
        bool bounds;
    };
    // Only alNone and alClient save the alignment alone; every other alignment, alCustom included,
    // adds the four bounds.
    const Case cases[] = {{layout::alNone, false}, {layout::alTop, true},   {layout::alBottom, true},
                          {layout::alLeft, true},  {layout::alRight, true}, {layout::alClient, false},
                          {layout::alCustom, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.align));
        // Removing P each round leaves only this round's values for names() to see.
        registry::Registry().deleteKey(P);
        TestWindow window;
        window.panelTop->setProperty(layout::AlignProperty, c.align);
        RegSaveCompStatus(window.form.get(), P, W);

        const QString key = Saved + QStringLiteral("\\pnlTop\\WinControlState");
        EXPECT_EQ(value(key, QStringLiteral("WinControlAlign")), int(c.align));
        if (c.bounds) {
            EXPECT_EQ(names(key),
                      QStringList({QStringLiteral("WinControlAlign"), QStringLiteral("Top"), QStringLiteral("Left"),
                                   QStringLiteral("Width"), QStringLiteral("Height")}));
            EXPECT_EQ(value(key, QStringLiteral("Top")), 6);
            EXPECT_EQ(value(key, QStringLiteral("Left")), 5);
            EXPECT_EQ(value(key, QStringLiteral("Width")), 400);
            EXPECT_EQ(value(key, QStringLiteral("Height")), 40);
        } else {
            EXPECT_EQ(names(key), QStringList{QStringLiteral("WinControlAlign")});
        }
    }
    // An unaligned edit box inside a client-aligned panel.
    EXPECT_EQ(names(Saved + QStringLiteral("\\edtName\\WinControlState")),
              QStringList{QStringLiteral("WinControlAlign")});
    EXPECT_EQ(value(Saved + QStringLiteral("\\edtName\\WinControlState"), QStringLiteral("WinControlAlign")), 0);
}

TEST_F(LayoutTest, MinimisedAndMaximisedWindowsStoreOnlyTheirState)
{
    // Full screen is stored as 2, like maximised, and minimised as 1; a normal window stores 0, as
    // the first test shows.
    const std::pair<Qt::WindowState, int> cases[] = {
        {Qt::WindowMaximized, 2}, {Qt::WindowMinimized, 1}, {Qt::WindowFullScreen, 2}};
    for (const auto& [state, stored] : cases) {
        SCOPED_TRACE(stored);
        registry::Registry().deleteKey(P);
        TestWindow window;
        window.form->setWindowState(state);
        RegSaveCompStatus(window.form.get(), P, W);
        EXPECT_EQ(names(Saved + QStringLiteral("\\FormState")), QStringList{QStringLiteral("WindowState")});
        EXPECT_EQ(value(Saved + QStringLiteral("\\FormState"), QStringLiteral("WindowState")), stored);
    }
}

TEST_F(LayoutTest, NeedSaveStatusSwitchesOffASubtree)
{
    enum class Gate { None, Zero, One, Text0 };
    struct Case {
        const char* name;
        QString key; // where the gate is set
        Gate gate;
        bool form;  // the window's own values saved
        bool parts; // its components saved
        bool dialogParts;
    };
    // A 0 at P\W switches off everything; at P\W\W only the components, so FormState is still
    // written; at the dialog only the dialog's own components. A 1 or the text "0" changes
    // nothing.
    const Case cases[] = {
        {"no gate", P + QStringLiteral("\\MainFrm"), Gate::None, true, true, true},
        {"0 at P\\W", P + QStringLiteral("\\MainFrm"), Gate::Zero, false, false, false},
        {"1 at P\\W", P + QStringLiteral("\\MainFrm"), Gate::One, true, true, true},
        {"text 0 at P\\W", P + QStringLiteral("\\MainFrm"), Gate::Text0, true, true, true},
        {"0 at P\\W\\W", Saved, Gate::Zero, true, false, false},
        {"0 at the dialog", Saved + QStringLiteral("\\dlgOptions"), Gate::Zero, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry::Registry().deleteKey(P);
        if (c.gate == Gate::Zero || c.gate == Gate::One)
            setGate(c.key, c.gate == Gate::Zero ? 0 : 1);
        if (c.gate == Gate::Text0) {
            registry::Registry reg;
            ASSERT_TRUE(reg.openKey(c.key, true));
            reg.writeString(QStringLiteral("NeedSaveStatus"), QStringLiteral("0"));
        }
        TestWindow window;
        RegSaveCompStatus(window.form.get(), P, W);

        EXPECT_EQ(exists(Saved + QStringLiteral("\\FormState")), c.form);
        EXPECT_EQ(exists(Saved + QStringLiteral("\\grdCalls\\GridState")), c.parts);
        EXPECT_EQ(exists(Saved + QStringLiteral("\\pnlTop\\WinControlState")), c.parts);
        EXPECT_EQ(exists(Saved + QStringLiteral("\\dlgOptions\\FormState")), c.parts);
        EXPECT_EQ(exists(Saved + QStringLiteral("\\dlgOptions\\edtOption\\WinControlState")), c.dialogParts);
        // The gate is only read: it stays as it was.
        if (c.gate == Gate::Zero) {
            EXPECT_EQ(value(c.key, QStringLiteral("NeedSaveStatus")), 0);
        }
    }
}

TEST_F(LayoutTest, GateReadsOnlyAnIntegerZeroAsOff)
{
    // RegGetIntStat takes a path, an owner name and a value name; only an integer 0 reads as off,
    // while a missing key, a missing value or a text value all read as on.
    const QString key = P + QStringLiteral("\\Gate");
    EXPECT_TRUE(RegGetIntStat(P, QStringLiteral("Gate"), QStringLiteral("NeedSaveStatus"))); // no key
    registry::Registry reg;
    ASSERT_TRUE(reg.openKey(key, true));
    reg.writeInteger(QStringLiteral("Other"), 0);
    EXPECT_TRUE(RegNeedSaveStatus(P, QStringLiteral("Gate"))); // no value

    const std::pair<qint32, bool> cases[] = {{0, false}, {1, true}, {-1, true}, {5, true}};
    for (const auto& [gate, saves] : cases) {
        SCOPED_TRACE(gate);
        reg.writeInteger(QStringLiteral("NeedSaveStatus"), gate);
        EXPECT_EQ(RegNeedSaveStatus(P, QStringLiteral("Gate")), saves);
        // With an empty owner the path is used as it stands, so key itself holds the gate.
        EXPECT_EQ(RegGetIntStat(key, QString(), QStringLiteral("NeedSaveStatus")),
                  saves); // empty owner: the path itself
    }
    reg.writeString(QStringLiteral("NeedSaveStatus"), QStringLiteral("no"));
    EXPECT_TRUE(RegNeedSaveStatus(P, QStringLiteral("Gate")));

    // A value stored as text makes RegReadInteger return false and leave its output as it was,
    // still 42.
    qint32 read = 42;
    EXPECT_FALSE(RegReadInteger(reg, QStringLiteral("NeedSaveStatus"), read));
    EXPECT_EQ(read, 42);
    EXPECT_TRUE(RegReadInteger(reg, QStringLiteral("Other"), read));
    EXPECT_EQ(read, 0);
}

TEST_F(LayoutTest, AnUnwritableStoreSavesNothingAndRaisesNothing)
{
    // A file where the store needs a folder makes every write fail.
    testing_support::writeFile(m_config + QStringLiteral("/KAJ"), "not a folder");
    TestWindow window;
    // The save neither throws nor creates P, and the blocking file keeps its content.
    EXPECT_NO_THROW(RegSaveCompStatus(window.form.get(), P, W));
    EXPECT_FALSE(exists(P));
    EXPECT_EQ(testing_support::readFile(m_config + QStringLiteral("/KAJ")), QByteArray("not a folder"));
}

// A model whose header, asked for the field name of column 1, first makes the store unwritable:
// the grid writer then fails between two values.
class SabotagingModel : public QStandardItemModel {
public:
    // One row and two columns, so the grid writer reaches column 1 after writing the values of
    // "First".
    SabotagingModel(std::function<void()> sabotage, QObject* parent)
        : QStandardItemModel(1, 2, parent)
        , m_sabotage(std::move(sabotage))
    {
        setHorizontalHeaderLabels({QStringLiteral("First"), QStringLiteral("Second")});
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // std::exchange empties m_sabotage before the call, so the sabotage runs only once however
        // often the header is asked.
        if (section == 1 && role == Qt::UserRole && m_sabotage)
            std::exchange(m_sabotage, {})();
        return QStandardItemModel::headerData(section, orientation, role);
    }

private:
    // Mutable because headerData is const but must clear the stored function after calling it.
    mutable std::function<void()> m_sabotage;
};

TEST_F(LayoutTest, AFailedWriteOfAGridOrDatasetReachesTheCallerAndKeepsWhatWasWritten)
{
    // The store stops taking writes: its file is put aside and a folder takes its place.
    const QString store = registry::storeFileName();
    const QString aside = store + QStringLiteral(".aside");
    // Moving the store aside and making a folder under its name turns every later write into a
    // failure; mendStore undoes both steps.
    auto breakStore = [&] {
        ASSERT_TRUE(QFile::rename(store, aside));
        ASSERT_TRUE(QDir().mkdir(store));
    };
    auto mendStore = [&] {
        ASSERT_TRUE(QDir().rmdir(store));
        ASSERT_TRUE(QFile::rename(aside, store));
    };

    {
        SCOPED_TRACE("grid");
        QWidget form;
        form.setObjectName(W);
        auto* grid = new QTableView(&form);
        grid->setObjectName(QStringLiteral("grdCalls"));
        grid->setModel(new SabotagingModel(breakStore, grid));
        // The failure reaches the caller as registry::Error rather than being swallowed, unlike a
        // store that is unwritable from the start.
        EXPECT_THROW(RegSaveCompStatus(&form, P, W), registry::Error);
        mendStore();
        // The values of "First", written before the sabotage, remain; none of "Second" were
        // written.
        EXPECT_EQ(names(Saved + QStringLiteral("\\grdCalls\\GridState")),
                  QStringList({QStringLiteral("RowHeightPercent"), QStringLiteral("First_Index"),
                               QStringLiteral("First_DisplayWidth")}));
        // FormState is written before the components, so it survives the later failure.
        EXPECT_TRUE(exists(Saved + QStringLiteral("\\FormState")));
    }
    {
        SCOPED_TRACE("dataset");
        registry::Registry().deleteKey(P);
        QWidget form;
        form.setObjectName(W);
        auto* table = new FakeDataSet(&form);
        table->setObjectName(QStringLiteral("tblCalls"));
        // The store breaks before any field is returned, so no DataSetState key is left behind.
        layout::setDataSetFieldSource([&](const tb::DataSet&) {
            breakStore();
            return QList<layout::FieldLayout>{{QStringLiteral("A"), 0, 10, true}};
        });
        EXPECT_THROW(RegSaveCompStatus(&form, P, W), registry::Error);
        mendStore();
        EXPECT_TRUE(exists(Saved + QStringLiteral("\\FormState")));
        EXPECT_FALSE(exists(Saved + QStringLiteral("\\tblCalls\\DataSetState")));
    }
}

TEST_F(LayoutTest, ComponentsWithoutAModelOrActivePageWriteNoValues)
{
    TestWindow window;
    window.grid->setModel(nullptr);
    while (window.pages->count() > 0)
        window.pages->removeTab(0);
    // With no field source the data set has no fields to save.
    layout::setDataSetFieldSource({});
    RegSaveCompStatus(window.form.get(), P, W);
    // A grid without a model, a tab widget without pages and a data set without a field source
    // write no values.
    EXPECT_TRUE(names(Saved + QStringLiteral("\\grdCalls\\GridState")).isEmpty());
    EXPECT_TRUE(names(Saved + QStringLiteral("\\pcMain\\PageControlStatus")).isEmpty());
    EXPECT_TRUE(names(Saved + QStringLiteral("\\tblCalls\\DataSetState")).isEmpty());
    EXPECT_TRUE(exists(Saved + QStringLiteral("\\FormState")));
}

TEST_F(LayoutTest, RegDeleteKeyRemovesASavedLayoutAndAlwaysSucceeds)
{
    const QString old = QStringLiteral("Software\\KAJ\\MAVO\\ControlPanel\\FormInfo\\V2016.002");
    TestWindow window;
    RegSaveCompStatus(window.form.get(), old, W);
    RegSaveCompStatus(window.form.get(), P, W);
    ASSERT_TRUE(exists(old + QStringLiteral("\\MainFrm\\MainFrm\\FormState")));

    // RegDeleteKey removes the old version's whole tree and leaves the newer P untouched.
    EXPECT_TRUE(RegDeleteKey(old));
    EXPECT_FALSE(exists(old));
    EXPECT_TRUE(exists(Saved + QStringLiteral("\\FormState")));
    // Deleting a key that is no longer there still returns true.
    EXPECT_TRUE(RegDeleteKey(old)); // no longer there
}

TEST_F(LayoutTest, OnlyWindowsOwnComponents)
{
    TestWindow window;
    QStringList owned;
    for (QObject* object : layout::ownedComponents(window.form.get()))
        owned << object->objectName();
    // Creation order, flattened; the dialog's contents belong to the dialog.
    EXPECT_EQ(owned,
              QStringList({QStringLiteral("grdCalls"), QStringLiteral("lvEmployees"), QStringLiteral("pcMain"),
                           QStringLiteral("tsFirst"), QStringLiteral("tsSecond"), QStringLiteral("pnlTop"),
                           QStringLiteral("pnlClient"), QStringLiteral("edtName"), QStringLiteral("lblName"),
                           QStringLiteral("edtInner"), QStringLiteral("tblCalls"), QStringLiteral("dlgOptions")}));
    // The dialog owns only edtOption.
    EXPECT_EQ(layout::ownedComponents(window.dialog).size(), 1);
    // A panel without children owns nothing, and nullptr gives an empty list.
    EXPECT_TRUE(layout::ownedComponents(window.panelTop).isEmpty());
    EXPECT_TRUE(layout::ownedComponents(nullptr).isEmpty());
}

} // namespace
