#pragma once

#include "TarvelCtrlExport.h"

#include "platform/ui/DBNavigator.h"

class TClientDataSet;

// The suite's record navigator. Its Cancel of a record that the server refused, and of posted
// changes that the server has not taken, brings back the server's values, read again; its Post
// sends such changes again; its Refresh drops them before reading the records again.
class TARVEL_CTRL_EXPORT TZNavegador : public TDBNavigator
{
    Q_OBJECT
public:
    explicit TZNavegador(QWidget *parent = nullptr);

protected:
    void DoAction(TNavigateBtn button, TDataSet *dataSet) override;
    bool ButtonEnabled(TNavigateBtn button, const TDataSet *dataSet) const override;

private:
    void readAgain(TClientDataSet *client);
};
