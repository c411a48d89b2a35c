#include "host/TarvelCtrl/ZNavegador.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

namespace {

// A client dataset holding changes that the server has not taken.
TClientDataSet *withUnappliedChanges(const TDataSet *dataSet)
{
    auto *client = qobject_cast<TClientDataSet *>(const_cast<TDataSet *>(dataSet));
    return client && client->State() == dsBrowse && client->ChangeCount() > 0 ? client : nullptr;
}

// A client dataset editing again a record whose last post the server refused.
TClientDataSet *editingARefusal(TDataSet *dataSet)
{
    auto *client = qobject_cast<TClientDataSet *>(dataSet);
    const bool editing = client && (client->State() == dsEdit || client->State() == dsInsert);
    return editing && !client->ApplyErrors().isEmpty() ? client : nullptr;
}

} // namespace

TZNavegador::TZNavegador(QWidget *parent)
    : TDBNavigator(parent)
{}

bool TZNavegador::ButtonEnabled(TNavigateBtn button, const TDataSet *dataSet) const
{
    if ((button == nbCancel || button == nbPost) && withUnappliedChanges(dataSet))
        return true;
    return TDBNavigator::ButtonEnabled(button, dataSet);
}

void TZNavegador::DoAction(TNavigateBtn button, TDataSet *dataSet)
{
    if (TClientDataSet *client = editingARefusal(dataSet); client && button == nbCancel) {
        client->Cancel();
        if (client->ChangeCount() == 0)
            readAgain(client);
        return;
    }
    TClientDataSet *client = withUnappliedChanges(dataSet);
    if (client && button == nbPost) {
        // Posted while the server was out of reach: they go now.
        client->ApplyEachChange();
        updateButtons();
        return;
    }
    if (client && (button == nbCancel || button == nbRefresh)) {
        client->CancelUpdates();
        readAgain(client);
        return;
    }
    TDBNavigator::DoAction(button, dataSet);
}

void TZNavegador::readAgain(TClientDataSet *client)
{
    // The server's order may differ after a write: the cursor stays on the same key.
    QStringList keyNames;
    QVariantList keys;
    for (TField *field : client->Fields()) {
        if (field->FieldKind() == fkData && field->ProviderFlags().testFlag(pfInKey)) {
            keyNames << field->FieldName();
            keys << field->Value();
        }
    }
    const bool onRecord = !client->IsEmpty() && !keyNames.isEmpty();
    client->Refresh();
    if (onRecord)
        client->Locate(keyNames.join(QLatin1Char(';')), keys);
    updateButtons();
}
