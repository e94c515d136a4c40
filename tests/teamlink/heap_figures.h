#pragma once

// Memory figures for the memory monitor's tests: the heap in use is whatever the test sets as it
// goes, the machine a large one with plenty free.
#include "logging/memory_figures.h"

namespace teamlinktest {

class ScriptedFigures final : public logging::MemoryFigures {
public:
    qint64 heap = 1000000;
    qint64 heapInUse() override { return heap; }
    logging::MemoryStatus systemStatus() override
    {
        logging::MemoryStatus status;
        status.totalPhys = status.availPhys = qint64(8) << 30;
        status.totalPageFile = status.availPageFile = qint64(8) << 30;
        status.totalVirtual = status.availVirtual = qint64(1) << 40;
        return status;
    }
};

} // namespace teamlinktest
