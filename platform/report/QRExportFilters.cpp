/*
 * Keeps the list of the export filters that exist and turns report pages into text, HTML or CSV
 * bytes. The base constructor enters a filter in the list and its destructor takes it out, so the
 * list follows the filters' lifetimes without owning them. A filter hands its pages to the
 * matching export function, and QRExportFilterFor finds the filter for a file's extension.
 */
#include "platform/report/QRExportFilters.h"

#include "platform/app/Exception.h"
#include "platform/report/TextExports.h"

#include <QPointer>

namespace {

// Lives inside the platform library, so that the module and the host see one list.
QList<TQRExportFilter *> &library()
{
    // Created on first use and not freed, so a filter destroyed late in the program's exit can
    // still take itself out.
    static auto *filters = new QList<TQRExportFilter *>();
    return *filters;
}

} // namespace

TQRExportFilter::TQRExportFilter(QObject *parent)
    : QObject(parent)
{
    // The derived part is not built yet, so the pointer is stored without asking for the extension
    // or description.
    library().append(this);
}

TQRExportFilter::~TQRExportFilter()
{
    library().removeOne(this);
}

TQRTextFilter::TQRTextFilter(QObject *parent)
    : TQRExportFilter(parent)
{}

TQRTextFilter::~TQRTextFilter() = default;

QString TQRTextFilter::Description() const
{
    return QStringLiteral("Archivo de texto (*.txt)");
}

QString TQRTextFilter::Extension() const
{
    return QStringLiteral("txt");
}

QByteArray TQRTextFilter::Export(const QList<TExportPage> &pages, const QString &) const
{
    return ExportAsText(pages);
}

TQRHTMLFilter::TQRHTMLFilter(QObject *parent)
    : TQRExportFilter(parent)
    , LinkFont(QStringLiteral("Arial"), 12)
{}

TQRHTMLFilter::~TQRHTMLFilter() = default;

QString TQRHTMLFilter::Description() const
{
    return QStringLiteral("Documento HTML (*.html)");
}

QString TQRHTMLFilter::Extension() const
{
    return QStringLiteral("html");
}

QByteArray TQRHTMLFilter::Export(const QList<TExportPage> &pages, const QString &title) const
{
    return ExportAsHtml(pages, title);
}

TQRCSVFilter::TQRCSVFilter(QObject *parent)
    : TQRExportFilter(parent)
{}

TQRCSVFilter::~TQRCSVFilter() = default;

QString TQRCSVFilter::Description() const
{
    return QStringLiteral("Valores separados por comas (*.csv)");
}

QString TQRCSVFilter::Extension() const
{
    return QStringLiteral("csv");
}

QByteArray TQRCSVFilter::Export(const QList<TExportPage> &pages, const QString &) const
{
    // Separator is a free string property, while the export takes one character: ";" passes, ""
    // and "||" raise before at(0) is reached.
    if (Separator.size() != 1)
        throw Exception(QStringLiteral("El separador del filtro CSV %1 debe ser un solo carácter.")
                            .arg(objectName()));
    return ExportAsCsv(pages, Separator.at(0));
}

QList<TQRExportFilter *> QRExportFilterLibrary()
{
    return library();
}

TQRExportFilter *QRExportFilterFor(const QString &extension)
{
    for (TQRExportFilter *filter : library()) {
        // The first match in creation order wins: with two CSV filters alive, "CSV" and "csv" both
        // give the older one.
        if (filter->Extension().compare(extension, Qt::CaseInsensitive) == 0)
            return filter;
    }
    return nullptr;
}
