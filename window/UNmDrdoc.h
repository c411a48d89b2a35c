#pragma once

#include "host/TarvelBase/Ugnnorma.h"

#include <QPointer>

// The teacher–category maintenance window.
class TFrmNmDrdoc : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmDrdoc(QWidget *parent = nullptr);
    ~TFrmNmDrdoc() override;

    void FormCreate(QObject *Sender) override;

    // The code of the logged-in user.
    QString CodiUsua() const;
};

QPointer<TFrmNmDrdoc> &FrmNmDrdoc();
