/*
 * Walks object trees to close, open or refresh each dataset found, posts a registered notice to
 * the application window after each switch that succeeds, and writes dates into fields.
 * SwitchAllDataSet and CloseApplicationDataSet show the hourglass and hand each dataset to
 * OpenDataSet, RefreshDataSet or CloseDataSet. These check the dataset's state, run the operation
 * through attempt, post on success and process events. The three message ids are file-level state,
 * zero until initDataMessages registers them at application start.
 */
#include "common/datasets.h"

#include "common/caution.h"
#include "platform/bus/bus.h"
#include "platform/paths/paths.h"
#include "platform/tables/dataset.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/ui/ui.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include <exception>

namespace {

// The registered name joins the executable's path and the suffix, so the same suffix gives each
// executable its own id.
quint16 registerDataMessage(const char* suffix)
{
    return bus::registerMessage(paths::programPath() + QLatin1String(suffix));
}

void postToApplication(quint16 messageId)
{
    // Posted, not sent, with both parameters 0.
    bus::postMessage(bus::applicationWindow()->handle(), messageId, 0, 0);
}

// Runs one dataset operation. An error is swallowed (the helpers' callers expect no failure),
// but it is logged so that it is not lost altogether.
template <typename Operation> bool attempt(const char* what, Operation operation)
{
    try {
        operation();
        return true;
    } catch (const std::exception& error) {
        qWarning("Dataset %s failed: %s", what, error.what());
    } catch (...) {
        qWarning("Dataset %s failed", what);
    }
    return false;
}

// Each entry becomes null when its object is deleted, so a walk over the copy skips objects freed
// meanwhile; objects created afterwards are not in it.
QList<QPointer<QObject>> snapshot(const QObjectList& objects)
{
    QList<QPointer<QObject>> result;
    result.reserve(objects.size());
    for (QObject* object : objects)
        result.append(object);
    return result;
}

void switchTree(QObject* xComp, quint16 xSwitch)
{
    for (const QPointer<QObject>& child : snapshot(xComp->children())) {
        if (!child)
            continue;
        // A dataset's own children are not descended into; the code is examined per dataset, so an
        // unknown code still walks the whole tree and switches nothing.
        if (auto* dataSet = qobject_cast<tb::DataSet*>(child.data())) {
            attempt("switch", [&] {
                switch (xSwitch) {
                case common::SwitchClose:
                    CloseDataSet(dataSet);
                    break;
                case common::SwitchOpen:
                    OpenDataSet(dataSet);
                    break;
                case common::SwitchRefresh:
                    RefreshDataSet(dataSet);
                    break;
                default:
                    break;
                }
            });
        } else {
            switchTree(child.data(), xSwitch);
        }
    }
}

} // namespace

namespace {

// Zero means not registered yet; the accessors return these as they stand.
quint16 openDataId = 0;
quint16 closeDataId = 0;
quint16 refreshDataId = 0;

} // namespace

quint16 msgOpenData()
{
    return openDataId;
}

quint16 msgCloseData()
{
    return closeDataId;
}

quint16 msgRefreshData()
{
    return refreshDataId;
}

void initDataMessages()
{
    // Each id is registered once; a second call keeps the ids already held.
    if (openDataId == 0)
        openDataId = registerDataMessage("OpenData");
    if (closeDataId == 0)
        closeDataId = registerDataMessage("CloseData");
    if (refreshDataId == 0)
        refreshDataId = registerDataMessage("RefreshData");
}

// Registers the messages as soon as the application object exists, before the program's
// first window.
Q_COREAPP_STARTUP_FUNCTION(initDataMessages)

void SwitchAllDataSet(QObject* xComp, quint16 xSwitch)
{
    if (!xComp)
        return;
    // One hourglass for the whole walk, restored even if the walk throws.
    const common::ScopedCursor hourglass(Qt::WaitCursor);
    switchTree(xComp, xSwitch);
}

void CloseAllCompDataSet(QObject* xComp)
{
    SwitchAllDataSet(xComp, common::SwitchClose);
}

void CloseApplicationDataSet()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    const common::ScopedCursor hourglass(Qt::WaitCursor);

    // Copied before anything closes, so children added or removed while closing do not disturb the
    // loop.
    QList<QPointer<QObject>> owned = snapshot(application->children());
    if (ui::Presenter* presenter = ui::presenter()) {
        // Dialogs and popups with a parent are reached through their parent's tree.
        for (QObject* window : presenter->topLevelWindows()) {
            // Only parentless windows: one with a parent is reached through its parent's tree, and
            // taking it again would walk it twice.
            if (!window->parent())
                owned.append(window);
        }
    }
    for (const QPointer<QObject>& object : owned) {
        if (object)
            CloseAllCompDataSet(object.data());
    }
}

void OpenDataSet(tb::DataSet* xDataSet)
{
    if (!xDataSet || xDataSet->active())
        return;
    // The notice goes out only when the operation returned without throwing; a failure is only
    // logged by attempt.
    if (attempt("open", [&] { xDataSet->open(); }))
        postToApplication(msgOpenData());
    // Events are processed whether or not the operation succeeded.
    QCoreApplication::processEvents();
}

void RefreshDataSet(tb::DataSet* xDataSet)
{
    if (!xDataSet || !xDataSet->active())
        return;
    if (attempt("refresh", [&] { xDataSet->refresh(); }))
        postToApplication(msgRefreshData());
    QCoreApplication::processEvents();
}

void CloseDataSet(tb::DataSet* xDataSet)
{
    if (!xDataSet || !xDataSet->active())
        return;
    if (attempt("close", [&] { xDataSet->close(); }))
        postToApplication(msgCloseData());
    QCoreApplication::processEvents();
}

void SetFieldDate(tb::Field& AField, TDateTime ADate)
{
    // Only the three date and time kinds reach the write; every other kind throws before the field
    // is touched.
    switch (AField.kind()) {
    case tb::FieldKind::Date:
    case tb::FieldKind::Time:
    case tb::FieldKind::DateTime:
        break;
    default: {
        // The table's object name directly followed by the field name, with an empty table part
        // when the field has no table: table Calls with field Stamp gives CallsStamp.
        const QString component = (AField.table() ? AField.table()->objectName() : QString()) + AField.fieldName();
        throw EFieldDateError(QStringLiteral("Invalid Date Time Field in SetFieldDate: \r\rName: ") + component
                              + QStringLiteral("\r") + QStringLiteral("Field Name: ") + AField.fieldName());
    }
    }
    // The zero date means no date, so the field is cleared to null rather than written.
    if (IsZeroDate(ADate))
        AField.clear();
    else
        AField.setAsDateTime(ADate);
}
