#pragma once

#include "platform/app/Forms.h"

// The suite's master banded report page.
class TRptReporteMaestro : public TForm
{
    Q_OBJECT
public:
    explicit TRptReporteMaestro(QWidget *parent = nullptr);
    ~TRptReporteMaestro() override;
};
