#pragma once

#include "TarvelBaseExport.h"

class QWidget;

// What the host's batch print asks of a maintenance window's print command.
enum class TBatchPrint {
    Listing,   // the window's listing, as its print button prepares it
    ReportForm // the window's banded report form, over the same records, instead of the listing
};

// Runs the print command of the maintenance window `window` (the module's window handle) the
// way its print button does, for the host's batch print; the previews it opens go wherever
// BatchExport sends them. False when `window` is no maintenance window, or when a report form is
// asked of a window that has none.
TARVEL_BASE_EXPORT bool RunPrintCommand(QWidget *window, TBatchPrint what);
