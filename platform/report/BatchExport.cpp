/*
 * Keeps the export target, its written flag and the chosen report form in one shared record, and
 * prints that form's report to the target. SetTarget wipes the rest of the record, so it has to
 * come first. PrintReportForm then prepares the report, exports it and sets the flag.
 */
#include "platform/report/BatchExport.h"

#include "platform/app/Application.h"
#include "platform/app/Exception.h"
#include "platform/report/QuickRep.h"

namespace BatchExport {

namespace {

struct State
{
    QString target;
    bool written = false;
    QString reportForm;
    bool nothingToPrint = false;
};

State &state()
{
    // Made on first use: the library's load runs no constructor.
    static auto *shared = new State();
    return *shared;
}

} // namespace

void SetTarget(const QString &pdfPath)
{
    state().target = pdfPath;
    state().written = false;
    state().reportForm.clear();
    state().nothingToPrint = false;
}

QString Target()
{
    return state().target;
}

bool Written()
{
    return state().written;
}

void MarkWritten()
{
    state().written = true;
}

void SetReportForm(const QString &formName)
{
    state().reportForm = formName;
}

QString ReportForm()
{
    return state().reportForm;
}

bool PrintReportForm()
{
    const QString name = state().reportForm;
    if (name.isEmpty() || state().target.isEmpty())
        return false;
    TQuickRep *report = nullptr;
    // A missing form and a form without a TQuickRep child both leave the pointer null and so raise
    // the same Exception below.
    for (QObject *object : Application().Components()) {
        if (object->objectName() == name)
            report = object->findChild<TQuickRep *>();
    }
    if (!report)
        throw Exception(QStringLiteral("No hay un informe %1 que imprimir.").arg(name));
    report->Prepare();
    // Returns true without setting the written flag; NothingToPrint() tells this case from a
    // finished export.
    if (report->PreparedPages().isEmpty()) {
        state().nothingToPrint = true;
        return true;
    }
    report->ExportToFile(state().target);
    MarkWritten();
    return true;
}

bool NothingToPrint()
{
    return state().nothingToPrint;
}

} // namespace BatchExport
