#include "suite/ListingExport.h"

#include "host/TarvelBase/BatchPrint.h"
#include "platform/report/BatchExport.h"

namespace {

// The previews of this run write to the file until the print command has returned.
class ExportTarget
{
public:
    explicit ExportTarget(const QString &path) { BatchExport::SetTarget(path); }
    ~ExportTarget() { BatchExport::SetTarget(QString()); }
    ExportTarget(const ExportTarget &) = delete;
    ExportTarget &operator=(const ExportTarget &) = delete;
};

QString noPrintCommand()
{
    return QStringLiteral("the module's window has no print command");
}

} // namespace

QString PrintListingTo(QWidget *window, const QString &path)
{
    const ExportTarget exporting(path);
    if (!RunPrintCommand(window, TBatchPrint::Listing))
        return noPrintCommand();
    if (!BatchExport::Written())
        return QStringLiteral("El listado no se escribió en %1.").arg(path);
    return QString();
}

ReportPrintOutcome PrintReportTo(QWidget *window, const QString &path)
{
    const ExportTarget exporting(path);
    if (!RunPrintCommand(window, TBatchPrint::ReportForm))
        return {1, noPrintCommand()};
    if (BatchExport::NothingToPrint())
        return {2, QStringLiteral("No hay registros para imprimir.")};
    if (!BatchExport::Written())
        return {1, QStringLiteral("El informe no se escribió en %1.").arg(path)};
    return {};
}
