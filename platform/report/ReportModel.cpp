/*
 * Converts page sizes from millimetres to engine units and looks up parts of a stored design by
 * name. The lookups walk the lists in stored order, ignore letter case and return the first match,
 * or nullptr when there is none. The returned pointers point into the design's own lists, so they
 * hold only while those lists stay unchanged.
 */
#include "platform/report/ReportModel.h"

QSizeF TReportPage::sizeUnits() const
{
    // The paper size is stored upright and only swapped here: 210 x 297 mm in landscape is 297 mm
    // wide, about 1122.5 units.
    const QSizeF mm = landscape ? QSizeF(paperHeight, paperWidth) : QSizeF(paperWidth, paperHeight);
    return mm * kUnitsPerMm;
}

double TReportPage::bandWidthUnits() const
{
    return sizeUnits().width() - (leftMargin + rightMargin) * kUnitsPerMm;
}

const TReportBand *TReportDesign::findBand(const QString &name) const
{
    for (const TReportPage &page : pages)
        for (const TReportBand &band : page.bands)
            if (band.name.compare(name, Qt::CaseInsensitive) == 0)
                return &band;
    return nullptr;
}

const TReportElement *TReportDesign::findElement(const QString &name) const
{
    for (const TReportPage &page : pages)
        for (const TReportBand &band : page.bands)
            for (const TReportElement &element : band.elements)
                if (element.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &element;
    return nullptr;
}

const TReportVariable *TReportDesign::findVariable(const QString &name) const
{
    // A category heading has an empty category and is skipped, so it cannot hide a variable of the
    // same name.
    for (const TReportVariable &variable : variables)
        if (!variable.category.isEmpty() && variable.name.compare(name, Qt::CaseInsensitive) == 0)
            return &variable;
    return nullptr;
}

QString bandKindName(TBandKind kind)
{
    switch (kind) {
    case TBandKind::ReportTitle:
        return QStringLiteral("ReportTitle");
    case TBandKind::PageHeader:
        return QStringLiteral("PageHeader");
    case TBandKind::ColumnHeader:
        return QStringLiteral("ColumnHeader");
    case TBandKind::GroupHeader:
        return QStringLiteral("GroupHeader");
    case TBandKind::MasterData:
        return QStringLiteral("MasterData");
    case TBandKind::GroupFooter:
        return QStringLiteral("GroupFooter");
    case TBandKind::ReportSummary:
        return QStringLiteral("ReportSummary");
    case TBandKind::PageFooter:
        return QStringLiteral("PageFooter");
    }
    // Reached only by a value outside the enum, which gives a null string.
    return {};
}
