#pragma once

#include "platform/app/Application.h"

#include <QDialog>
#include <QPointer>

// The module's lookup dialog.
class TCaptura : public QDialog, public TCreatedObject
{
    Q_OBJECT
public:
    explicit TCaptura(QWidget *parent = nullptr);
    ~TCaptura() override;

private:
    void DoCreate() override {}
};

QPointer<TCaptura> &Captura();
