#include "host/TarvelCtrl/ZNavegador.h"

#include "platform/data/ClientDataSet.h"

namespace {

// A client dataset holding changes that the server has not taken.
TClientDataSet *withUnappliedChanges(const TDataSet *dataSet)
{
    auto *client = qobject_cast<TClientDataSet *>(const_cast<TDataSet *>(dataSet));
    return client && client->State() == dsBrowse && client->ChangeCount() > 0 ? client : nullptr;
}

} // namespace

TZNavegador::TZNavegador(QWidget *parent)
    : TDBNavigator(parent)
{
}

bool TZNavegador::ButtonEnabled(TNavigateBtn button, const TDataSet *dataSet) const
{
    if (button == nbCancel && withUnappliedChanges(dataSet))
        return true;
    return TDBNavigator::ButtonEnabled(button, dataSet);
}

void TZNavegador::DoAction(TNavigateBtn button, TDataSet *dataSet)
{
    TClientDataSet *client = withUnappliedChanges(dataSet);
    if (client && (button == nbCancel || button == nbRefresh)) {
        // The server's values come back: the log is dropped and the records read again.
        client->CancelUpdates();
        client->Refresh();
        updateButtons();
        return;
    }
    TDBNavigator::DoAction(button, dataSet);
}
