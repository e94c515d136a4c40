/*
 * Builds a logger message type, trimming control characters from its abbreviation only, and counts
 * entries with a checked increment.
 */
#include "logging/msg_type.h"

#include "common/strings.h"
#include "logging/logger_error.h"

TMsgType::TMsgType(const QString& abbr, const QString& descr) : Descr(descr), Abbr(strings::trimControls(abbr))
{
}

TMsgType::~TMsgType() = default;

void TMsgType::IncCount()
{
    // When checkedAdd throws, the assignment is skipped and the count keeps its old value.
    FMsgCount = checkedAdd(FMsgCount, 1, logging::overflowText);
}
