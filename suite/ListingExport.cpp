#include "suite/ListingExport.h"

#include "platform/report/BatchExport.h"

#include <QToolButton>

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

} // namespace

QString PrintListingTo(QWidget *window, const QString &path)
{
    auto *printButton = window->findChild<QToolButton *>(QStringLiteral("spbReporte"));
    if (!printButton)
        return QStringLiteral("the module's window has no print command (spbReporte)");
    const ExportTarget exporting(path);
    printButton->click();
    if (!BatchExport::Written())
        return QStringLiteral("El listado no se escribió en %1.").arg(path);
    return QString();
}

ReportPrintOutcome PrintReportTo(QWidget *window, const QString &path)
{
    auto *printButton = window->findChild<QToolButton *>(QStringLiteral("spbReporte"));
    if (!printButton)
        return {1, QStringLiteral("the module's window has no print command (spbReporte)")};
    const ExportTarget exporting(path);
    BatchExport::SetReportForm(QStringLiteral("RptNmDrdoc"));
    printButton->click();
    if (BatchExport::NothingToPrint())
        return {2, QStringLiteral("No hay registros para imprimir.")};
    if (!BatchExport::Written())
        return {1, QStringLiteral("El informe no se escribió en %1.").arg(path)};
    return {};
}
