/*
 * Guards a reread of the records: an edit under way is posted first, and the reread is refused by
 * an exception if changes would still be lost. A null or closed dataset has nothing to lose and
 * passes.
 */
#include "host/TarvelCtrl/PendingChanges.h"

#include "platform/app/Exception.h"
#include "platform/data/ClientDataSet.h"

QString UnsavedChangesMessage()
{
    return QStringLiteral("Hay cambios sin guardar: guárdelos o cancélelos.");
}

void SaveBeforeReading(TDataSet *dataSet)
{
    if (!dataSet || !dataSet->Active())
        return;
    if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) {
        try {
            dataSet->Post();
        } catch (const Exception &refused) {
            // The clerk needs the server's reason to mend the record.
            throw Exception(UnsavedChangesMessage() + QLatin1Char('\n') + refused.Message());
        }
    }
    // Null for a dataset of another class, which keeps no count of changes; then only its state
    // decides.
    const auto *client = qobject_cast<const TClientDataSet *>(dataSet);
    if (dataSet->State() != dsBrowse || (client && client->ChangeCount() > 0))
        throw Exception(UnsavedChangesMessage());
}
