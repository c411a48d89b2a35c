#include "platform/report/BandedDesign.h"

#include "platform/app/DesignReader.h"
#include "platform/report/DesignValues.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {

// Positions and sizes in the design are tenths of a millimetre, so a Height of 50 becomes 5 *
// kUnitsPerMm.
constexpr double kUnitsPerTenthMm = kUnitsPerMm / 10.0;

using enum DesignType;
using DesignValues::number;
using DesignValues::text;

const DesignProperties kReport{
    {"class", Text},
    {"name", Text},
    {"Page", Object},
    {"Units", Text, true},
    {"Font", Object},
    {"Options", List},
    {"PrintIfEmpty", Flag},
    {"Functions", Object},
    {"PrinterSettings", Object},
    {"SnapToGrid", Flag},
    {"Zoom", Number},
    {"PrevFormStyle", Text},
    {"PreviewInitialState", Text},
    {"PreviewWidth", Number},
    {"PreviewHeight", Number},
    {"PreviewLeft", Number},
    {"PreviewTop", Number},
    {"PrevInitialZoom", Text},
    {"PreviewDefaultSaveType", Text},
    {"BeforePrint", Text},
    {"DataSet", Text},
    {"bands", List},
};

const DesignProperties kPage{
    {"PaperSize", Text}, {"Orientation", Text},  {"Continuous", Flag},
    {"Columns", Number}, {"Values", List, true},
};

// What both band classes set; each adds its own.
const DesignProperties kBand{
    {"class", Text, true},   {"name", Text, true},   {"Height", Number},
    {"Width", Number},       {"ForceNewPage", Flag}, {"ForceNewColumn", Flag},
    {"AlignToBottom", Flag}, {"Transparent", Flag},  {"PreCaluculateBandHeight", Flag},
    {"KeepOnOnePage", Flag}, {"BeforePrint", Text},  {"AfterPrint", Text},
    {"elements", List},
};

const DesignProperties kGroupBand = kBand + DesignProperties{
                                                {"Expression", Text, true},
                                                {"FooterBand", Text},
                                                {"Master", Text},
                                                {"ReprintOnNewPage", Flag},
                                            };

const DesignProperties kTypedBand = kBand + DesignProperties{{"BandType", Text, true}};

const DesignProperties kFont{
    {"Name", Text},  {"Size", Number}, {"Height", Number},
    {"Style", List}, {"Color", Text},  {"Charset", Text},
};

const DesignProperties kElement{
    {"class", Text, true}, {"name", Text, true}, {"Left", Number},      {"Top", Number},
    {"Width", Number},     {"Height", Number},   {"Caption", Text},     {"DataSet", Text},
    {"DataField", Text},   {"Data", Text},       {"Shape", Text},       {"Pen", Object},
    {"Brush", Object},     {"Font", Object},     {"Alignment", Text},   {"AlignToBand", Flag},
    {"AutoSize", Flag},    {"WordWrap", Flag},   {"Transparent", Flag}, {"Color", Text},
    {"Center", Flag},      {"Stretch", Flag},
};

const DesignProperties kPen{{"Width", Number}, {"Color", Text}};
const DesignProperties kBrush{{"Color", Text}};

// Covers the bands of class TQRBand. Group headers are missing here because band() recognises them
// by their own class, TQRGroup, and not by a BandType.
const QHash<QString, TBandKind> &bandKinds()
{
    static const QHash<QString, TBandKind> kinds{
        {QStringLiteral("rbTitle"), TBandKind::ReportTitle},
        {QStringLiteral("rbPageHeader"), TBandKind::PageHeader},
        {QStringLiteral("rbColumnHeader"), TBandKind::ColumnHeader},
        {QStringLiteral("rbDetail"), TBandKind::MasterData},
        {QStringLiteral("rbGroupFoot"), TBandKind::GroupFooter},
        {QStringLiteral("rbSummary"), TBandKind::ReportSummary},
        {QStringLiteral("rbPageFooter"), TBandKind::PageFooter},
    };
    return kinds;
}

class Reader
{
public:
    explicit Reader(const QString &fileName)
        : m_reader(QStringLiteral("report design"), fileName)
    {}

    TReportDesign design(const QJsonObject &report)
    {
        const QString name = report.value(QLatin1String("name")).toString();
        m_reader.check(report, name, kReport);
        if (text(report, "Units") != QLatin1String("MM"))
            fail(QStringLiteral("gives %1 units other than MM").arg(name));
        TReportDesign design;
        design.name = name;
        design.file = m_reader.file();
        design.printIfEmpty = report.value(QLatin1String("PrintIfEmpty")).toBool(true);
        design.titleBeforeHeader = true;
        design.fitTexts = true;
        m_reportFont = font(report.value(QLatin1String("Font")).toObject(), name, TReportFont());
        m_detailDataSet = BandedDesign::dataSetUserName(text(report, "DataSet"));
        options(report, name);
        settings(design, report);
        functions(design, report.value(QLatin1String("Functions")).toObject());
        TReportPage page = this->page(report.value(QLatin1String("Page")).toObject(), name);
        double top = 0;
        for (const QJsonValue &value : report.value(QLatin1String("bands")).toArray()) {
            TReportBand band = this->band(value.toObject());
            band.top = top;
            top += band.height;
            page.bands << band;
        }
        resolveDetailCounts(page);
        design.pages << page;
        if (!m_detailDataSet.isEmpty())
            design.dataSets << m_detailDataSet;
        for (const QString &dataSet : std::as_const(m_elementDataSets)) {
            if (!design.dataSets.contains(dataSet))
                design.dataSets << dataSet;
        }
        return design;
    }

private:
    [[noreturn]] void fail(const QString &what) const { m_reader.fail(what); }

    static double units(const QJsonObject &object, const char *key)
    {
        return number(object, key) * kUnitsPerTenthMm;
    }

    // Only checks the names; an accepted option changes nothing in the design.
    void options(const QJsonObject &report, const QString &owner) const
    {
        for (const QJsonValue &option : report.value(QLatin1String("Options")).toArray()) {
            // The engine prints the page header and footer on every page, first and last too.
            if (option != QLatin1String("FirstPageHeader") &&
                option != QLatin1String("LastPageFooter"))
                fail(QStringLiteral("names an unknown option %1.%2").arg(owner, option.toString()));
        }
    }

    // These values are carried over uninterpreted under their JSON names, and an absent one gets
    // no entry. A key added here must also be in the list design() checks, or the reading stops
    // before it gets this far.
    void settings(TReportDesign &design, const QJsonObject &report) const
    {
        for (const char *key :
             {"PrinterSettings", "SnapToGrid", "Zoom", "PrevFormStyle", "PreviewInitialState",
              "PreviewWidth", "PreviewHeight", "PreviewLeft", "PreviewTop", "PrevInitialZoom",
              "PreviewDefaultSaveType", "BeforePrint"}) {
            if (report.contains(QLatin1String(key)))
                design.settings.insert(QLatin1String(key),
                                       report.value(QLatin1String(key)).toVariant());
        }
    }

    // The report's expression variables; a value is an expression, '' the empty text.
    void functions(TReportDesign &design, const QJsonObject &functions) const
    {
        // Without functions the category entry is left out too.
        if (functions.isEmpty())
            return;
        const QString category = QStringLiteral("Functions");
        // The category is itself an entry, told apart by the leading space and the empty second
        // value; the variables after it refer to it by the name without the space.
        design.variables.append({QLatin1Char(' ') + category, QString(), QVariant()});
        for (auto it = functions.begin(); it != functions.end(); ++it) {
            // Enclosing quotes are taken off, so 'Total' becomes Total and '' becomes the empty
            // text. The length test keeps a lone quote, which both starts and ends with one, from
            // being taken for a pair.
            QString value = it.value().toString();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) &&
                value.endsWith(QLatin1Char('\'')))
                value = value.mid(1, value.size() - 2);
            design.variables.append({it.key(), category, value});
        }
    }

    // Values: bottom margin, paper length, top margin, paper width, left margin, right margin,
    // column spacing, in tenths of a millimetre.
    TReportPage page(const QJsonObject &object, const QString &owner) const
    {
        m_reader.check(object, owner + QStringLiteral(".Page"), kPage);
        const QJsonArray values = object.value(QLatin1String("Values")).toArray();
        if (values.size() != 7)
            fail(QStringLiteral("gives %1.Page.Values %2 numbers instead of 7")
                     .arg(owner)
                     .arg(values.size()));
        if (text(object, "PaperSize") != QLatin1String("Letter"))
            fail(QStringLiteral("names an unknown paper %1").arg(text(object, "PaperSize")));
        if (object.value(QLatin1String("Continuous")).toBool() || number(object, "Columns") > 1)
            fail(QStringLiteral("asks %1 for continuous paper or several columns").arg(owner));
        TReportPage page;
        page.name = owner;
        page.paperSize = 1;
        page.bottomMargin = values.at(0).toDouble() / 10;
        page.paperHeight = values.at(1).toDouble() / 10;
        page.topMargin = values.at(2).toDouble() / 10;
        page.paperWidth = values.at(3).toDouble() / 10;
        page.leftMargin = values.at(4).toDouble() / 10;
        page.rightMargin = values.at(5).toDouble() / 10;
        const QString orientation = text(object, "Orientation");
        if (orientation != QLatin1String("poPortrait") &&
            orientation != QLatin1String("poLandscape"))
            fail(QStringLiteral("names an unknown orientation %1").arg(orientation));
        page.landscape = orientation == QLatin1String("poLandscape");
        return page;
    }

    // Renames the events to the names with the On prefix. The test for the key keeps an event the
    // band does not set out of the hash, instead of entering it with an empty handler.
    QHash<QString, QString> bandEvents(const QJsonObject &object) const
    {
        QHash<QString, QString> events;
        if (object.contains(QLatin1String("BeforePrint")))
            events.insert(QStringLiteral("OnBeforePrint"), text(object, "BeforePrint"));
        if (object.contains(QLatin1String("AfterPrint")))
            events.insert(QStringLiteral("OnAfterPrint"), text(object, "AfterPrint"));
        return events;
    }

    TReportBand band(const QJsonObject &object)
    {
        TReportBand band;
        band.name = text(object, "name");
        const QString className = text(object, "class");
        if (className == QLatin1String("TQRGroup")) {
            m_reader.check(object, band.name, kGroupBand);
            band.kind = TBandKind::GroupHeader;
            band.condition = groupCondition(text(object, "Expression"), band.name);
            band.reprintOnNewPage = object.value(QLatin1String("ReprintOnNewPage")).toBool();
        } else if (className == QLatin1String("TQRBand")) {
            m_reader.check(object, band.name, kTypedBand);
            const auto kind = bandKinds().constFind(text(object, "BandType"));
            if (kind == bandKinds().constEnd())
                fail(QStringLiteral("names an unknown band type %1.%2")
                         .arg(band.name, text(object, "BandType")));
            band.kind = *kind;
            if (band.kind == TBandKind::MasterData)
                band.dataSet = m_detailDataSet;
        } else {
            fail(QStringLiteral("names an unknown band class %1 for %2").arg(className, band.name));
        }
        for (const char *unsupported : {"AlignToBottom", "ForceNewColumn", "KeepOnOnePage",
                                        "PreCaluculateBandHeight", "Transparent"}) {
            if (object.value(QLatin1String(unsupported)).toBool())
                fail(QStringLiteral("turns on %1.%2, which this engine does not do")
                         .arg(band.name, QLatin1String(unsupported)));
        }
        band.startNewPage = object.value(QLatin1String("ForceNewPage")).toBool();
        band.height = units(object, "Height");
        band.events = bandEvents(object);
        for (const QJsonValue &element : object.value(QLatin1String("elements")).toArray())
            band.elements << this->element(element.toObject());
        return band;
    }

    // "QryNmDrdoc.COD_CADO" is the field COD_CADO of the wrapper QryNmDrdoc.
    QString groupCondition(const QString &expression, const QString &owner) const
    {
        // Splits at the first dot and quotes what follows, so the example becomes
        // QryNmDrdoc."COD_CADO". A missing dot gives -1 and a leading one 0, both refused, as is a
        // dot at the very end, which would leave no field name.
        const qsizetype dot = expression.indexOf(QLatin1Char('.'));
        if (dot <= 0 || dot == expression.size() - 1)
            fail(QStringLiteral("gives %1 an expression %2 that is not Dataset.Field")
                     .arg(owner, expression));
        return expression.left(dot) + QStringLiteral(".\"") + expression.mid(dot + 1) +
               QLatin1Char('"');
    }

    // The colour must be recognised; there is no fallback here, so callers pass their default
    // name, such as clWhite, when the key is absent.
    QColor color(const QString &name, const QString &owner) const
    {
        const std::optional<QColor> parsed = DesignValues::color(name);
        if (!parsed)
            fail(QStringLiteral("gives %1 an unknown colour %2").arg(owner, name));
        return *parsed;
    }

    TReportFont font(const QJsonObject &object, const QString &owner, TReportFont font) const
    {
        m_reader.check(object, owner + QStringLiteral(".Font"), kFont);
        font.family = object.value(QLatin1String("Name")).toString(font.family);
        if (object.contains(QLatin1String("Size")))
            font.pointSize = number(object, "Size");
        font.bold = font.italic = font.underline = font.strikeOut = false;
        for (const QJsonValue &style : object.value(QLatin1String("Style")).toArray())
            if (!DesignValues::applyFontStyle(style.toString(), font))
                fail(QStringLiteral("names an unknown font style %1.%2")
                         .arg(owner, style.toString()));
        if (object.contains(QLatin1String("Color")))
            font.color = color(text(object, "Color"), owner);
        return font;
    }

    TReportElement element(const QJsonObject &object)
    {
        TReportElement element;
        element.name = text(object, "name");
        const QString &owner = element.name;
        const QString className = text(object, "class");
        m_reader.check(object, owner, kElement);
        element.left = units(object, "Left");
        element.top = units(object, "Top");
        element.width = units(object, "Width");
        element.height = units(object, "Height");
        // Texts print as the component draws them: no inner padding, literal captions.
        element.gapX = 0;
        element.gapY = 0;
        element.allowExpressions = false;
        element.font =
            object.contains(QLatin1String("Font"))
                ? font(object.value(QLatin1String("Font")).toObject(), owner, m_reportFont)
                : m_reportFont;
        if (className == QLatin1String("TQRLabel")) {
            element.text = text(object, "Caption");
        } else if (className == QLatin1String("TQRDBText")) {
            dataText(element, object);
        } else if (className == QLatin1String("TQRSysData")) {
            systemData(element, text(object, "Data"));
        } else if (className == QLatin1String("TQRShape")) {
            shape(element, object);
            return element;
        } else if (className == QLatin1String("TQRDBImage")) {
            element.kind = TElementKind::Picture;
            dataLink(element, object);
            element.center = object.value(QLatin1String("Center")).toBool(true);
            element.stretched = object.value(QLatin1String("Stretch")).toBool(false);
            element.keepAspect = true;
            return element;
        } else {
            fail(QStringLiteral("names an unknown element class %1 for %2").arg(className, owner));
        }
        textSettings(element, object);
        return element;
    }

    // Used by data texts and pictures. A link is either complete or absent: both names empty is
    // accepted, one alone is refused.
    void dataLink(TReportElement &element, const QJsonObject &object)
    {
        element.dataSet = BandedDesign::dataSetUserName(text(object, "DataSet"));
        element.dataField = text(object, "DataField");
        if (element.dataSet.isEmpty() != element.dataField.isEmpty())
            fail(QStringLiteral("gives %1 a dataset without a field or a field without a "
                                "dataset")
                     .arg(element.name));
        // A list searched before adding, rather than a set, keeps the order of first use, which
        // design() passes on to the report's dataset list.
        if (!element.dataSet.isEmpty())
            if (!m_elementDataSets.contains(element.dataSet))
                m_elementDataSets << element.dataSet;
    }

    // A data text without a dataset prints an empty text.
    void dataText(TReportElement &element, const QJsonObject &object)
    {
        dataLink(element, object);
        if (element.dataSet.isEmpty())
            return;
        // The element prints through an expression: dataset Qry and field COD give [Qry."COD"].
        element.text = QStringLiteral("[%1.\"%2\"]").arg(element.dataSet, element.dataField);
        element.allowExpressions = true;
    }

    // Maps the kind of system data to the engine's expression for it. The detail count is the
    // exception: its text stays empty until resolveDetailCounts() can name the band.
    void systemData(TReportElement &element, const QString &data)
    {
        static const QHash<QString, QString> texts{
            {QStringLiteral("qrsReportTitle"), QStringLiteral("[REPORTTITLE]")},
            {QStringLiteral("qrsPageNumber"), QStringLiteral("[PAGE#]")},
            {QStringLiteral("qrsDate"), QStringLiteral("[DATE]")},
            {QStringLiteral("qrsTime"), QStringLiteral("[TIME]")},
            {QStringLiteral("qrsDateTime"), QStringLiteral("[DATE] [TIME]")},
            {QStringLiteral("qrsDetailCount"), QString()}, // the detail band's name is known later
        };
        // The test is for the key and not for an empty text, because qrsDetailCount is known and
        // maps to an empty one.
        if (!texts.contains(data))
            fail(QStringLiteral("gives %1 an unknown system data %2").arg(element.name, data));
        element.kind = TElementKind::SystemMemo;
        element.text = texts.value(data);
        element.allowExpressions = true;
        // The element is remembered by name, as it is still to be copied into its band and the
        // page. Element names therefore have to be unique across the report.
        if (data == QLatin1String("qrsDetailCount"))
            m_detailCounts.insert(element.name);
    }

    void textSettings(TReportElement &element, const QJsonObject &object) const
    {
        static const QHash<QString, THAlign> alignments{
            {QStringLiteral("taLeftJustify"), THAlign::Left},
            {QStringLiteral("taCenter"), THAlign::Center},
            {QStringLiteral("taRightJustify"), THAlign::Right},
        };
        const QString alignment =
            object.value(QLatin1String("Alignment")).toString(QStringLiteral("taLeftJustify"));
        if (!alignments.contains(alignment))
            fail(QStringLiteral("gives %1 an unknown alignment %2").arg(element.name, alignment));
        if (object.value(QLatin1String("AlignToBand")).toBool())
            fail(QStringLiteral("aligns %1 to its band, which this engine does not do")
                     .arg(element.name));
        element.hAlign = alignments.value(alignment);
        element.autoWidth = object.value(QLatin1String("AutoSize")).toBool(true);
        element.wordWrap = object.value(QLatin1String("WordWrap")).toBool(true);
        element.fill =
            object.value(QLatin1String("Transparent")).toBool(false)
                ? QColor()
                : color(object.value(QLatin1String("Color")).toString(QStringLiteral("clWhite")),
                        element.name);
    }

    // A shape draws with its pen (default black, one pixel) and fills with its brush (default
    // white); a horizontal line runs through the middle of its height.
    void shape(TReportElement &element, const QJsonObject &object) const
    {
        const QString &owner = element.name;
        element.kind = TElementKind::Shape;
        const QJsonObject pen = object.value(QLatin1String("Pen")).toObject();
        const QJsonObject brush = object.value(QLatin1String("Brush")).toObject();
        m_reader.check(pen, owner + QStringLiteral(".Pen"), kPen);
        m_reader.check(brush, owner + QStringLiteral(".Brush"), kBrush);
        element.frame.width = number(pen, "Width", 1);
        element.frame.color =
            color(pen.value(QLatin1String("Color")).toString(QStringLiteral("clBlack")), owner);
        const QString kind = text(object, "Shape");
        if (kind == QLatin1String("qrsRectangle")) {
            // The outline lies inside the shape's bounds, so a rectangle one pixel wide is a
            // line one pixel wide.
            const double inset = std::min(element.frame.width / 2, element.width / 2);
            const double insetY = std::min(element.frame.width / 2, element.height / 2);
            element.left += inset;
            element.width -= 2 * inset;
            element.top += insetY;
            element.height -= 2 * insetY;
            element.frame.sides = FrameLeft | FrameTop | FrameRight | FrameBottom;
            element.fill = color(
                brush.value(QLatin1String("Color")).toString(QStringLiteral("clWhite")), owner);
        } else if (kind == QLatin1String("qrsHorLine")) {
            element.top += element.height / 2;
            element.height = 0;
            element.frame.sides = FrameTop;
            element.fill = QColor();
        } else {
            fail(QStringLiteral("gives %1 an unknown shape %2").arg(owner, kind));
        }
    }

    // Fills in the texts systemData() left empty, now that the detail band's name is known. With
    // several detail bands the last one is counted.
    void resolveDetailCounts(TReportPage &page) const
    {
        QString detail;
        for (const TReportBand &band : std::as_const(page.bands)) {
            if (band.kind == TBandKind::MasterData)
                detail = band.name;
        }
        for (TReportBand &band : page.bands) {
            for (TReportElement &element : band.elements) {
                if (!m_detailCounts.contains(element.name))
                    continue;
                // Tested only when a count is met, so a report without a detail band is accepted
                // as long as nothing counts its rows.
                if (detail.isEmpty())
                    fail(QStringLiteral("counts details in %1 but has no detail band")
                             .arg(element.name));
                // For a detail band named Detail1 the text becomes [COUNT(Detail1,0)].
                element.text = QStringLiteral("[COUNT(%1,0)]").arg(detail);
            }
        }
    }

    DesignReader m_reader;
    TReportFont m_reportFont;
    // Empty when the report names no dataset; the detail bands then have none either.
    QString m_detailDataSet;
    QStringList m_elementDataSets;
    // Names of the elements whose text waits for resolveDetailCounts().
    QSet<QString> m_detailCounts;
};

} // namespace

namespace BandedDesign {

// Makes a new Reader for each call, so nothing gathered from one design reaches the next.
// `fileName` is not opened here; it goes into the design and the error messages.
TReportDesign read(const QJsonObject &report, const QString &fileName)
{
    return Reader(fileName).design(report);
}

// Keeps what follows the last dot: Form1.Query1 gives Query1. Without a dot lastIndexOf() returns
// -1, so the cut starts at 0 and the whole name stays; an empty link stays empty, which dataLink()
// takes as no dataset.
QString dataSetUserName(const QString &link)
{
    return link.mid(link.lastIndexOf(QLatin1Char('.')) + 1);
}

} // namespace BandedDesign
