#pragma once

#include "TarvelPlatformExport.h"

#include <QString>

// Loads Qt's own Spanish texts (qtbase_es: the installed program's copy, else the system's Qt
// translations) into the running application, so that the standard buttons and dialogs read
// "Cancelar", "Sí", "No", and ours for what Qt's leave in English in the print dialogs
// (tarvel_es, beside the program). Returns an empty text when both are installed, else what
// went wrong.
TARVEL_PLATFORM_EXPORT QString InstallSpanishTranslations();
