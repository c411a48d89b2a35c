#include "host/TarvelBase/BatchPrint.h"

#include "host/TarvelBase/Ugnnorma.h"
#include "platform/report/BatchExport.h"

#include <QToolButton>

bool RunPrintCommand(QWidget *window, TBatchPrint what)
{
    auto *form = qobject_cast<TfrmFormaMaestro *>(window);
    if (!form || !form->spbReporte)
        return false;
    if (what == TBatchPrint::ReportForm) {
        const QString reportForm = form->ReportFormName();
        if (reportForm.isEmpty())
            return false;
        BatchExport::SetReportForm(reportForm);
    }
    form->spbReporte->click();
    return true;
}
