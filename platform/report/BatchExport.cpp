#include "platform/report/BatchExport.h"

namespace BatchExport {

namespace {

struct State
{
    QString target;
    bool written = false;
};

State &state()
{
    // Made on first use: the library's load runs no constructor.
    static auto *shared = new State();
    return *shared;
}

} // namespace

void SetTarget(const QString &pdfPath)
{
    state().target = pdfPath;
    state().written = false;
}

QString Target()
{
    return state().target;
}

bool Written()
{
    return state().written;
}

void MarkWritten()
{
    state().written = true;
}

} // namespace BatchExport
