#include "reports/UREPORQ2.h"

TRptReporteMaestro::TRptReporteMaestro(QWidget *parent)
    : TForm(parent)
{
}

TRptReporteMaestro::~TRptReporteMaestro() = default;
