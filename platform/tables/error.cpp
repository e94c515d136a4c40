/*
 * Builds tb::Error, whose message joins the status, the text and any known table and file names,
 * and reads the status back from a caught or captured exception, giving 0 for any failure that is
 * not a tb::Error.
 */
#include "platform/tables/error.h"

#include <QStringList>

namespace tb {

namespace {
QString composeMessage(int status, const QString& text, const QString& tableName, const QString& fileName)
{
    QString result = QStringLiteral("Table error %1: %2").arg(status).arg(text);
    QStringList where;
    if (!tableName.isEmpty())
        where << tableName;
    if (!fileName.isEmpty())
        where << fileName;
    // Only names that are known are listed. For example, status 84, text "Record locked", a table
    // "Orders" and no file give "Table error 84: Record locked (Orders)". With neither name the
    // parentheses are left out.
    if (!where.isEmpty())
        result += QStringLiteral(" (%1)").arg(where.join(QStringLiteral(", ")));
    return result;
}
} // namespace

Error::Error(int status, const QString& text, const QString& tableName, const QString& fileName)
    : errors::Error(composeMessage(status, text, tableName, fileName))
    , m_status(status)
    , m_text(text)
    , m_tableName(tableName)
    , m_fileName(fileName)
{
}

int statusOf(const std::exception& e)
{
    if (const auto* tableError = dynamic_cast<const Error*>(&e))
        return tableError->status();
    return 0;
}

int statusOf(const std::exception_ptr& e)
{
    if (!e)
        return 0;
    try {
        std::rethrow_exception(e);
    } catch (const Error& tableError) {
        return tableError.status();
    } catch (...) {
        return 0;
    }
}

bool isLockedError(const std::exception& e)
{
    return statusOf(e) == StatusLocked;
}

} // namespace tb
