#pragma once

#include "TarvelCtrlExport.h"

#include <QString>

class TDataSet;

// What a command that reads the records again tells the clerk when it would lose changes.
TARVEL_CTRL_EXPORT QString UnsavedChangesMessage();

// Posts the record being edited, as the master form posts it (the post sends it to the server).
// Raises Exception with UnsavedChangesMessage() when the post is refused (followed, on a line of
// its own, by the refusal's reason) or changes remain that the server has not taken; the
// dataset is then left as the refusal left it, still open.
TARVEL_CTRL_EXPORT void SaveBeforeReading(TDataSet *dataSet);
