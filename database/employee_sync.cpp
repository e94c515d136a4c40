// The local employee file kept equal to the host's employee file: a throttled entry point and
// a one-pass merge of the two tables in employee-id order.
#include "database/data_module.h"

#include "common/datetime.h"
#include "common/strings.h"
#include "common/translation.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/tables/values.h"
#include "settings/glb/nuv_integration.h"

namespace {

constexpr qint32 kSyncPeriodMinutes = 15;

} // namespace

void TVynDb_Dm::SynchronizeEmpFilesMainline(bool ForceSynchronizeEmpFiles)
{
    if (GlbNotIntegratedWithNUVMode)
        return;
    if (ForceSynchronizeEmpFiles) {
        DisplayStatusAndLog(QStringLiteral("Forcing Synchronization of Local and Network Employee Master Files"));
        LastTimeSyncEmpFiles = 0.0;
    } else if (!CheckOnceIfVynEmpLEmpty) {
        CheckOnceIfVynEmpLEmpty = true;
        if (!IsVynEmpLEmpty())
            return;
        DisplayStatusAndLog(QStringLiteral("Local Employee Master File Found to be empty"));
        LastTimeSyncEmpFiles = 0.0;
    }

    if (!DiffInMinsGE(LastTimeSyncEmpFiles, Now(), kSyncPeriodMinutes))
        return;
    LastTimeSyncEmpFiles = Now();

    if (!OpenEmpMast() || !OpenVynEmpL())
        return;

    // The closing steps run however the merge ends; an error of the merge then goes on to
    // the caller.
    struct Finish {
        TVynDb_Dm* dm;
        ~Finish()
        {
            try {
                dm->DisplayStatusAndLog(QStringLiteral("Synchronizing Ended"));
                if (dm->CloseTableIfNotBeingUsed(dm->EmpMast, dm->EmpMastLastUsed, 0))
                    dm->DisplayStatusAndLog(QStringLiteral("Employee Master Closed"));
                if (dm->CloseTableIfNotBeingUsed(dm->VynEmpL, dm->VynEmpLLastUsed, 0))
                    dm->DisplayStatusAndLog(QStringLiteral("Local Vyn Employee Master Closed"));
                dm->DisplayCurrentActivity(QString());
            } catch (...) {
            }
        }
    } finish{this};

    DisplayCurrentActivity(QStringLiteral("Synchronizing Local and Network Employee Files"));
    SynchronizeEmpFiles();
}

void TVynDb_Dm::SynchronizeEmpFiles()
{
    // Both on their index 0, by employee id.
    EmpMast->useIndex(0);
    VynEmpL->useIndex(0);
    EmpMast->first();
    VynEmpL->first();
    qint32 processed = 0;
    qint32 updated = 0;
    qint32 inserted = 0;
    qint32 deleted = 0;

    tb::Field& hostId = EmpMast->fieldByName(QStringLiteral("EmpID"));
    tb::Field& localId = VynEmpL->fieldByName(QStringLiteral("EmpID"));
    // Host and local values are compared as the local file would store them (text without its
    // trailing blanks and cut to the local field's size): an employee whose host row differs
    // only in what storing drops is already up to date, and is not rewritten on every run.
    const auto same = [this](const char* name) {
        const tb::Field& local = VynEmpL->fieldByName(QLatin1String(name));
        try {
            return tb::toStored(local.def(), EmpMast->fieldByName(QLatin1String(name)).value())
                   == tb::toStored(local.def(), local.value());
        } catch (const tb::Error&) {
            return false; // a host value the local field cannot take: the update reports it
        }
    };

    while (!EmpMast->eof() && !AbortOperation()) {
        ++processed;
        DisplayStatus(QStringLiteral("Records Syncronized: ") + QString::number(processed));

        // The end of the local table is a state of its own, not an id: a host employee with
        // the greatest id there is must never be matched with the last local row.
        const bool localAtEnd = VynEmpL->eof();
        const qint64 M = hostId.asInteger();
        const qint64 L = localAtEnd ? 0 : localId.asInteger();

        bool ok = true;
        if (!localAtEnd && M == L) {
            if (!(same("FirstName") && same("LastName") && same("VynPassword"))) {
                ok = UpdateVynEmpL(QStringLiteral("U"));
                ++updated;
            }
            if (ok) {
                EmpMast->next();
                if (!VynEmpL->eof())
                    VynEmpL->next();
            }
        } else if (localAtEnd || M < L) {
            ok = UpdateVynEmpL(QStringLiteral("I"));
            ++inserted;
            if (ok) {
                EmpMast->next();
                // The new row is current: this brings the local table back to row L.
                if (!VynEmpL->eof())
                    VynEmpL->next();
            }
        } else {
            ok = UpdateVynEmpL(QStringLiteral("D"));
            ++deleted;
        }
        if (!ok)
            return;
    }

    DisplayStatusAndLog(QStringLiteral("Records Processed: ") + QString::number(processed)
                        + QStringLiteral(" Records Updated: ") + QString::number(updated)
                        + QStringLiteral(" Records Inserted: ") + QString::number(inserted)
                        + QStringLiteral(" Records Deleted: ") + QString::number(deleted));
}

bool TVynDb_Dm::UpdateVynEmpL(const QString& Action)
{
    QString operation;
    try {
        if (Action == QLatin1String("U")) {
            operation = QStringLiteral("Edit");
            VynEmpL->edit();
            CopyEmpMastFieldsTOVynEmpL();
            VynEmpL->post();
        } else if (Action == QLatin1String("I")) {
            operation = QStringLiteral("Insert");
            VynEmpL->insert();
            CopyEmpMastFieldsTOVynEmpL();
            VynEmpL->post();
        } else if (Action == QLatin1String("D")) {
            operation = QStringLiteral("Deletion");
            VynEmpL->deleteRecord();
        } else {
            DoCriticalError(_zS(QStringLiteral("Unknown Action")) + QStringLiteral(" :") + Action + QLatin1Char(' ')
                            + _zS(QStringLiteral("in UpdateVynEmpL Procedure")));
            return false;
        }
        return true;
    } catch (const tb::Error& e) {
        // A change that could not be stored is dropped, never left pending.
        try {
            if (VynEmpL->state() == tb::Table::State::Edit || VynEmpL->state() == tb::Table::State::Insert)
                VynEmpL->cancel();
        } catch (...) {
        }
        LogFailMsgWithDesc(QStringLiteral("Exception Error in UpdateVynEmpL : ") + e.message());
        DoCriticalError(operation + QLatin1Char(' ')
                        + _zS(QStringLiteral("Error while updating Local Vyn Employee Database")));
        return false;
    }
}

void TVynDb_Dm::CopyEmpMastFieldsTOVynEmpL()
{
    for (const char* name : {"EmpID", "FirstName", "LastName", "VynPassword"}) {
        const QString field = QLatin1String(name);
        VynEmpL->fieldByName(field).setValue(EmpMast->fieldByName(field).value());
    }
}

bool TVynDb_Dm::IsVynEmpLEmpty()
{
    if (!OpenVynEmpL())
        return false;
    const bool empty = VynEmpL->isEmpty();
    VynEmpL->close();
    VynEmpLLastUsed = 0.0;
    return empty;
}
