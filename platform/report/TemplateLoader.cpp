#include "platform/report/TemplateLoader.h"

#include "platform/app/DesignReader.h"
#include "platform/report/DesignValues.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace {

using enum DesignType;
using DesignValues::number;
using DesignValues::text;

const DesignProperties kReport{
    {"class", Text, true},
    {"name", Text},
    {"Version", Text},
    {"DotMatrixReport", Flag},
    {"ScriptLanguage", Text},
    {"ScriptText", List},
    {"OnGetValue", Text},
    {"PrintIfEmpty", Flag},
    {"TitleBeforeHeader", Flag},
    {"PreviewOptions", Object},
    {"PrintOptions", Object},
    {"IniFile", Text},
    {"Styles", List},
    {"DataSets", List},
    {"Variables", List},
    {"Pages", List},
};

const DesignProperties kPreviewOptions{{"Buttons", List}, {"Zoom", Number}};
const DesignProperties kPrintOptions{{"Printer", Text}, {"PrintOnSheet", Number}};
// A variable's value is any stored value; null asks the value event.
const DesignProperties kVariable{{"Name", Text, true}, {"Value", Any}};

const DesignProperties kDataPage{
    {"kind", Text, true},
    {"name", Text},
    {"Width", Number},
    {"Height", Number},
};

const DesignProperties kReportPage{
    {"kind", Text, true},     {"name", Text},          {"PaperSize", Number},
    {"PaperWidth", Number},   {"PaperHeight", Number}, {"Orientation", Text},
    {"LeftMargin", Number},   {"TopMargin", Number},   {"RightMargin", Number},
    {"BottomMargin", Number}, {"Bands", List},
};

const DesignProperties kBand{
    {"kind", Text, true},       {"name", Text, true}, {"Top", Number},     {"Height", Number},
    {"Stretched", Flag},        {"DataSet", Text},    {"Condition", Text}, {"StartNewPage", Flag},
    {"ReprintOnNewPage", Flag}, {"Events", Object},   {"Objects", List},
};

const DesignProperties kFont{{"Name", Text}, {"Size", Number}, {"Style", List}, {"Color", Text}};
const DesignProperties kFrame{{"Typ", List}, {"Color", Text}, {"Width", Number}};

// A text is one line or a list of lines.
const DesignProperties kElement{
    {"kind", Text, true},  {"name", Text, true},
    {"Left", Number},      {"Top", Number},
    {"Width", Number},     {"Height", Number},
    {"Text", Any},         {"DataSet", Text},
    {"DataField", Text},   {"Font", Object},
    {"Fill", Text},        {"HAlign", Text},
    {"VAlign", Text},      {"Frame", Object},
    {"WordWrap", Flag},    {"AutoWidth", Flag},
    {"StretchMode", Text}, {"ShiftMode", Text},
    {"Visible", Flag},     {"GapX", Number},
    {"GapY", Number},      {"AllowExpressions", Flag},
    {"Center", Flag},      {"KeepAspectRatio", Flag},
    {"Stretched", Flag},   {"HighQuality", Flag},
    {"Transparent", Flag}, {"Resource", Text},
};

class Reader
{
public:
    explicit Reader(const QString &fileName)
        : m_reader(QStringLiteral("report design"), fileName)
    {}

    TReportDesign design(const QJsonObject &root)
    {
        TReportDesign design;
        design.file = m_reader.file();
        m_reader.check(root, QStringLiteral("report"), kReport);
        if (root.value(QLatin1String("class")).toString() != QLatin1String("TReport"))
            fail(QStringLiteral("is not a report design (class %1)")
                     .arg(root.value(QLatin1String("class")).toString()));
        design.name = text(root, "name");
        design.version = text(root, "Version");
        design.dotMatrix = root.value(QLatin1String("DotMatrixReport")).toBool();
        design.scriptLanguage = text(root, "ScriptLanguage");
        if (!design.scriptLanguage.isEmpty() &&
            design.scriptLanguage != QLatin1String("PascalScript"))
            fail(QStringLiteral("names an unknown script language %1").arg(design.scriptLanguage));
        for (const QJsonValue &line : root.value(QLatin1String("ScriptText")).toArray())
            design.scriptText += line.toString() + QLatin1Char('\n');
        design.onGetValue = text(root, "OnGetValue");
        design.printIfEmpty = root.value(QLatin1String("PrintIfEmpty")).toBool(true);
        design.titleBeforeHeader = root.value(QLatin1String("TitleBeforeHeader")).toBool(true);
        settings(design, root);
        for (const QJsonValue &name : root.value(QLatin1String("DataSets")).toArray())
            design.dataSets << name.toString();
        variables(design, root.value(QLatin1String("Variables")).toArray());
        for (const QJsonValue &page : root.value(QLatin1String("Pages")).toArray())
            design.pages << this->page(page.toObject());
        return design;
    }

    [[noreturn]] void fail(const QString &what) const { m_reader.fail(what); }

    QJsonObject parse(const QByteArray &json) const { return m_reader.parse(json); }

private:
    void settings(TReportDesign &design, const QJsonObject &root) const
    {
        const QJsonObject preview = root.value(QLatin1String("PreviewOptions")).toObject();
        m_reader.check(preview, QStringLiteral("PreviewOptions"), kPreviewOptions);
        static const QSet<QString> buttons{
            QStringLiteral("pbPrint"),     QStringLiteral("pbLoad"),
            QStringLiteral("pbSave"),      QStringLiteral("pbExport"),
            QStringLiteral("pbZoom"),      QStringLiteral("pbFind"),
            QStringLiteral("pbOutline"),   QStringLiteral("pbPageSetup"),
            QStringLiteral("pbTools"),     QStringLiteral("pbEdit"),
            QStringLiteral("pbNavigator"), QStringLiteral("pbExportQuick")};
        QStringList shown;
        for (const QJsonValue &button : preview.value(QLatin1String("Buttons")).toArray()) {
            if (!buttons.contains(button.toString()))
                fail(QStringLiteral("names an unknown preview button %1").arg(button.toString()));
            shown << button.toString();
        }
        design.settings.insert(QStringLiteral("PreviewButtons"), shown);
        design.settings.insert(QStringLiteral("PreviewZoom"), number(preview, "Zoom", 1));
        const QJsonObject print = root.value(QLatin1String("PrintOptions")).toObject();
        m_reader.check(print, QStringLiteral("PrintOptions"), kPrintOptions);
        design.settings.insert(QStringLiteral("Printer"), text(print, "Printer"));
        design.settings.insert(QStringLiteral("PrintOnSheet"), number(print, "PrintOnSheet", 0));
        design.settings.insert(QStringLiteral("IniFile"), text(root, "IniFile"));
        if (!root.value(QLatin1String("Styles")).toArray().isEmpty())
            fail(QStringLiteral("has styles, which this engine does not apply"));
    }

    void variables(TReportDesign &design, const QJsonArray &list) const
    {
        QString category;
        for (const QJsonValue &entry : list) {
            const QJsonObject variable = entry.toObject();
            m_reader.check(variable, QStringLiteral("Variables"), kVariable);
            const QString name = text(variable, "Name");
            // A name that starts with a blank is a category heading.
            if (name.startsWith(QLatin1Char(' '))) {
                category = name.trimmed();
                design.variables.append({name, QString(), QVariant()});
                continue;
            }
            if (category.isEmpty())
                fail(QStringLiteral("declares the variable %1 outside any category").arg(name));
            design.variables.append(
                {name, category, variable.value(QLatin1String("Value")).toVariant()});
        }
    }

    TReportPage page(const QJsonObject &object) const
    {
        TReportPage page;
        page.name = text(object, "name");
        const QString kind = text(object, "kind");
        if (kind == QLatin1String("DataPage")) {
            m_reader.check(object, page.name, kDataPage);
            page.dataPage = true;
            return page;
        }
        if (kind != QLatin1String("ReportPage"))
            fail(QStringLiteral("names an unknown page kind %1").arg(kind));
        m_reader.check(object, page.name, kReportPage);
        page.paperSize = int(number(object, "PaperSize", 0));
        page.paperWidth = number(object, "PaperWidth", 210);
        page.paperHeight = number(object, "PaperHeight", 297);
        const QString orientation = text(object, "Orientation");
        if (!orientation.isEmpty() && orientation != QLatin1String("poPortrait") &&
            orientation != QLatin1String("poLandscape"))
            fail(QStringLiteral("names an unknown orientation %1").arg(orientation));
        page.landscape = orientation == QLatin1String("poLandscape");
        page.leftMargin = number(object, "LeftMargin", 10);
        page.topMargin = number(object, "TopMargin", 10);
        page.rightMargin = number(object, "RightMargin", 10);
        page.bottomMargin = number(object, "BottomMargin", 10);
        for (const QJsonValue &band : object.value(QLatin1String("Bands")).toArray())
            page.bands << this->band(band.toObject());
        return page;
    }

    // The table is built once, on the first call, and shared by all readers. A new band kind needs
    // an entry here, or designs that use it fail to load.
    TBandKind bandKind(const QString &name) const
    {
        static const QHash<QString, TBandKind> kinds{
            {QStringLiteral("ReportTitle"), TBandKind::ReportTitle},
            {QStringLiteral("PageHeader"), TBandKind::PageHeader},
            {QStringLiteral("ColumnHeader"), TBandKind::ColumnHeader},
            {QStringLiteral("GroupHeader"), TBandKind::GroupHeader},
            {QStringLiteral("MasterData"), TBandKind::MasterData},
            {QStringLiteral("GroupFooter"), TBandKind::GroupFooter},
            {QStringLiteral("ReportSummary"), TBandKind::ReportSummary},
            {QStringLiteral("PageFooter"), TBandKind::PageFooter},
        };
        // constFind tells a missing name from a found one. Calling value() alone would return a
        // default TBandKind for a misspelt name, and the band would load as the wrong kind.
        const auto found = kinds.constFind(name);
        if (found == kinds.constEnd())
            fail(QStringLiteral("names an unknown band kind %1").arg(name));
        return *found;
    }

    // Maps each event name to the handler name the design gives it. An absent Events object gives
    // an empty map. Whether the script has such a handler is not checked here.
    QHash<QString, QString> events(const QJsonValue &value, const QString &owner) const
    {
        QHash<QString, QString> bound;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() != QLatin1String("OnBeforePrint") &&
                it.key() != QLatin1String("OnAfterPrint"))
                fail(QStringLiteral("binds an unknown event %1.%2").arg(owner, it.key()));
            bound.insert(it.key(), it.value().toString());
        }
        return bound;
    }

    TReportBand band(const QJsonObject &object) const
    {
        TReportBand band;
        band.name = text(object, "name");
        m_reader.check(object, band.name, kBand);
        band.kind = bandKind(text(object, "kind"));
        band.top = number(object, "Top", 0);
        band.height = number(object, "Height", 0);
        band.stretched = object.value(QLatin1String("Stretched")).toBool();
        band.dataSet = text(object, "DataSet");
        band.condition = text(object, "Condition");
        band.startNewPage = object.value(QLatin1String("StartNewPage")).toBool();
        band.reprintOnNewPage = object.value(QLatin1String("ReprintOnNewPage")).toBool();
        band.events = events(object.value(QLatin1String("Events")), band.name);
        for (const QJsonValue &element : object.value(QLatin1String("Objects")).toArray())
            band.elements << this->element(element.toObject());
        return band;
    }

    // No return follows the last test, because fail does not come back.
    TElementKind elementKind(const QString &name) const
    {
        if (name == QLatin1String("Memo"))
            return TElementKind::Memo;
        if (name == QLatin1String("SystemMemo"))
            return TElementKind::SystemMemo;
        if (name == QLatin1String("Picture"))
            return TElementKind::Picture;
        if (name == QLatin1String("Shape"))
            return TElementKind::Shape;
        fail(QStringLiteral("names an unknown object kind %1").arg(name));
    }

    // Callers call this only when the colour key is present. An absent colour keeps the default of
    // the field, while one that cannot be parsed is an error.
    QColor color(const QJsonValue &value) const
    {
        const std::optional<QColor> parsed = DesignValues::color(value.toString());
        if (!parsed)
            fail(QStringLiteral("names an unknown colour %1").arg(value.toString()));
        return *parsed;
    }

    TReportFont font(const QJsonObject &object, const QString &owner) const
    {
        m_reader.check(object, owner + QStringLiteral(".Font"), kFont);
        TReportFont font;
        font.family = object.value(QLatin1String("Name")).toString(font.family);
        font.pointSize = number(object, "Size", font.pointSize);
        for (const QJsonValue &style : object.value(QLatin1String("Style")).toArray())
            if (!DesignValues::applyFontStyle(style.toString(), font))
                fail(QStringLiteral("names an unknown font style %1.%2")
                         .arg(owner, style.toString()));
        if (object.contains(QLatin1String("Color")))
            font.color = color(object.value(QLatin1String("Color")));
        return font;
    }

    TReportFrame frame(const QJsonObject &object, const QString &owner) const
    {
        m_reader.check(object, owner + QStringLiteral(".Frame"), kFrame);
        TReportFrame frame;
        static const QHash<QString, unsigned> sides{
            {QStringLiteral("ftLeft"), FrameLeft},
            {QStringLiteral("ftTop"), FrameTop},
            {QStringLiteral("ftRight"), FrameRight},
            {QStringLiteral("ftBottom"), FrameBottom},
        };
        for (const QJsonValue &side : object.value(QLatin1String("Typ")).toArray()) {
            if (!sides.contains(side.toString()))
                fail(QStringLiteral("names an unknown frame side %1.%2")
                         .arg(owner, side.toString()));
            frame.sides |= sides.value(side.toString());
        }
        if (object.contains(QLatin1String("Color")))
            frame.color = color(object.value(QLatin1String("Color")));
        frame.width = number(object, "Width", 1);
        return frame;
    }

    // Maps a property's text to an enum value. Only an absent key gives the fallback; a present
    // null or number reads as an empty text, which none of the tables contains, and is refused.
    template <typename Enum>
    Enum choice(const QJsonObject &object, const char *key, const QString &owner,
                const QHash<QString, Enum> &names, Enum fallback) const
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return fallback;
        if (!names.contains(value.toString()))
            fail(QStringLiteral("gives %1.%2 an unknown value %3")
                     .arg(owner, QLatin1String(key), value.toString()));
        return names.value(value.toString());
    }

    TReportElement element(const QJsonObject &object) const
    {
        TReportElement element;
        element.name = text(object, "name");
        const QString &owner = element.name;
        m_reader.check(object, owner, kElement);
        element.kind = elementKind(text(object, "kind"));
        element.left = number(object, "Left", 0);
        element.top = number(object, "Top", 0);
        element.width = number(object, "Width", 0);
        element.height = number(object, "Height", 0);
        const QJsonValue textValue = object.value(QLatin1String("Text"));
        if (textValue.isArray()) {
            QStringList lines;
            for (const QJsonValue &line : textValue.toArray())
                lines << line.toString();
            element.text = lines.join(QLatin1String("\r\n"));
        } else {
            element.text = textValue.toString();
        }
        element.dataSet = text(object, "DataSet");
        element.dataField = text(object, "DataField");
        if (object.contains(QLatin1String("Font")))
            element.font = font(object.value(QLatin1String("Font")).toObject(), owner);
        if (object.contains(QLatin1String("Fill")))
            element.fill = color(object.value(QLatin1String("Fill")));
        element.hAlign = choice<THAlign>(object, "HAlign", owner,
                                         {{QStringLiteral("haLeft"), THAlign::Left},
                                          {QStringLiteral("haCenter"), THAlign::Center},
                                          {QStringLiteral("haRight"), THAlign::Right}},
                                         THAlign::Left);
        element.vAlign = choice<TVAlign>(object, "VAlign", owner,
                                         {{QStringLiteral("vaTop"), TVAlign::Top},
                                          {QStringLiteral("vaCenter"), TVAlign::Center},
                                          {QStringLiteral("vaBottom"), TVAlign::Bottom}},
                                         TVAlign::Top);
        if (object.contains(QLatin1String("Frame")))
            element.frame = frame(object.value(QLatin1String("Frame")).toObject(), owner);
        element.wordWrap = object.value(QLatin1String("WordWrap")).toBool(true);
        element.autoWidth = object.value(QLatin1String("AutoWidth")).toBool(false);
        element.stretchMode =
            choice<TStretchMode>(object, "StretchMode", owner,
                                 {{QStringLiteral("smDontStretch"), TStretchMode::None},
                                  {QStringLiteral("smActualHeight"), TStretchMode::ActualHeight},
                                  {QStringLiteral("smMaxHeight"), TStretchMode::MaxHeight}},
                                 TStretchMode::None);
        element.shiftMode =
            choice<TShiftMode>(object, "ShiftMode", owner,
                               {{QStringLiteral("smAlways"), TShiftMode::Always},
                                {QStringLiteral("smDontShift"), TShiftMode::Never},
                                {QStringLiteral("smWhenOverlapped"), TShiftMode::WhenOverlapped}},
                               TShiftMode::Always);
        element.visible = object.value(QLatin1String("Visible")).toBool(true);
        element.gapX = number(object, "GapX", element.gapX);
        element.gapY = number(object, "GapY", element.gapY);
        element.allowExpressions = object.value(QLatin1String("AllowExpressions")).toBool(true);
        element.center = object.value(QLatin1String("Center")).toBool(true);
        element.keepAspect = object.value(QLatin1String("KeepAspectRatio")).toBool(true);
        element.stretched = object.value(QLatin1String("Stretched")).toBool(true);
        element.highQuality = object.value(QLatin1String("HighQuality")).toBool(false);
        if (object.value(QLatin1String("Transparent")).toBool(false))
            element.fill = QColor();
        element.resource = text(object, "Resource");
        return element;
    }

    DesignReader m_reader;
};

} // namespace

namespace TemplateLoader {

TReportDesign read(const QByteArray &json, const QString &fileName)
{
    Reader reader(fileName);
    return reader.design(reader.parse(json));
}

TReportDesign load(const QString &fileName)
{
    return Reader(fileName).design(DesignReader(QStringLiteral("report design"), fileName).read());
}

} // namespace TemplateLoader
