#pragma once

#include "platform/ui/DBNavigator.h"

// The suite's record navigator. Its Cancel also gives back a posted record that the server
// refused, and its Refresh drops such changes before reading the records again.
class TZNavegador : public TDBNavigator
{
    Q_OBJECT
public:
    explicit TZNavegador(QWidget *parent = nullptr);

protected:
    void DoAction(TNavigateBtn button, TDataSet *dataSet) override;
    bool ButtonEnabled(TNavigateBtn button, const TDataSet *dataSet) const override;
};
