// Every stored design as its loader builds it, written out in full and compared with the
// record of what the loaders built before: the data module's datasets, both banded report
// forms and the listing template. A change to a loader that changes what any design builds
// shows here as the first line that differs.
#include "tests/support/ModuleFixture.h"

#include "data/DNmDrdoc.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/Param.h"
#include "platform/report/QuickRep.h"
#include "platform/report/TemplateLoader.h"
#include "reports/RNmDrdoc.h"
#include "reports/UREPORQ2.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaProperty>
#include <QTextStream>

#include <algorithm>

namespace {

const char kRecord[] = TARVEL_SOURCE_DIR "/tests/reports/StoredDesigns.txt";

QString json(const QVariant &value)
{
    const QJsonValue converted = QJsonValue::fromVariant(value);
    if (converted.isObject())
        return QString::fromUtf8(
            QJsonDocument(converted.toObject()).toJson(QJsonDocument::Compact));
    if (converted.isArray())
        return QString::fromUtf8(QJsonDocument(converted.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{converted}).toJson(QJsonDocument::Compact));
}

QString colour(const QColor &c)
{
    return c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("none");
}

QString events(const QHash<QString, QString> &bound)
{
    QStringList names = bound.keys();
    std::sort(names.begin(), names.end());
    QStringList pairs;
    for (const QString &name : std::as_const(names))
        pairs << name + QLatin1Char('=') + bound.value(name);
    return pairs.join(QLatin1Char(','));
}

QString font(const TReportFont &f)
{
    return QStringLiteral("%1/%2/%3%4%5%6/%7")
        .arg(f.family)
        .arg(f.pointSize)
        .arg(int(f.bold))
        .arg(int(f.italic))
        .arg(int(f.underline))
        .arg(int(f.strikeOut))
        .arg(colour(f.color));
}

void writeElement(QTextStream &out, const TReportElement &e)
{
    out << "    element " << e.name << " kind=" << int(e.kind) << " box=" << e.left << ',' << e.top
        << ',' << e.width << ',' << e.height << " text=" << json(e.text)
        << " expr=" << e.allowExpressions << " data=" << e.dataSet << '.' << e.dataField
        << " font=" << font(e.font) << " fill=" << colour(e.fill) << " align=" << int(e.hAlign)
        << int(e.vAlign) << " frame=" << e.frame.sides << '/' << colour(e.frame.color) << '/'
        << e.frame.width << " wrap=" << e.wordWrap << " autoWidth=" << e.autoWidth
        << " stretch=" << int(e.stretchMode) << " shift=" << int(e.shiftMode)
        << " visible=" << e.visible << " gap=" << e.gapX << ',' << e.gapY << " picture=" << e.center
        << e.keepAspect << e.stretched << e.highQuality << " resource=" << e.resource
        << " events=" << events(e.events) << '\n';
}

void writeDesign(QTextStream &out, const TReportDesign &d)
{
    out << "report " << d.name << " file=" << d.file << " version=" << d.version
        << " dotMatrix=" << d.dotMatrix << " script=" << d.scriptLanguage << '/'
        << json(d.scriptText) << " onGetValue=" << d.onGetValue
        << " dataSets=" << d.dataSets.join(QLatin1Char(',')) << " printIfEmpty=" << d.printIfEmpty
        << " titleBeforeHeader=" << d.titleBeforeHeader << " fitTexts=" << d.fitTexts << '\n';
    QStringList keys = d.settings.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString &key : std::as_const(keys))
        out << "  setting " << key << '=' << json(d.settings.value(key)) << '\n';
    for (const TReportVariable &v : d.variables)
        out << "  variable " << json(v.name) << " category=" << v.category
            << " value=" << json(v.value) << " null=" << v.value.isNull() << '\n';
    for (const TReportPage &p : d.pages) {
        out << "  page " << p.name << " data=" << p.dataPage << " paper=" << p.paperSize << '/'
            << p.paperWidth << 'x' << p.paperHeight << " landscape=" << p.landscape
            << " margins=" << p.leftMargin << ',' << p.topMargin << ',' << p.rightMargin << ','
            << p.bottomMargin << '\n';
        for (const TReportBand &b : p.bands) {
            out << "   band " << b.name << " kind=" << int(b.kind) << " top=" << b.top
                << " height=" << b.height << " stretched=" << b.stretched
                << " dataSet=" << b.dataSet << " condition=" << b.condition
                << " newPage=" << b.startNewPage << " reprint=" << b.reprintOnNewPage
                << " events=" << events(b.events) << '\n';
            for (const TReportElement &e : b.elements)
                writeElement(out, e);
        }
    }
}

void writeField(QTextStream &out, const TField *f)
{
    out << "    field " << f->objectName() << ' ' << f->FieldName() << " type=" << f->DataType()
        << " kind=" << f->FieldKind() << " size=" << f->Size() << " label=" << f->DisplayLabel()
        << " flags=" << int(f->ProviderFlags()) << " required=" << f->Required()
        << " onValidate=" << bool(f->OnValidate) << " onChange=" << bool(f->OnChange)
        << " lookup=" << f->KeyFields() << '/' << f->LookupKeyFields() << '/'
        << f->LookupResultField() << '\n';
}

void writeDataSet(QTextStream &out, const TClientDataSet *d)
{
    out << "  dataset " << d->objectName() << " class=" << d->metaObject()->className()
        << " provider=" << d->ProviderName() << " sql=" << json(d->CommandText())
        << " filter=" << d->Filter() << " filtered=" << d->Filtered() << '\n';
    const QMetaObject *meta = d->metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        out << "    property " << meta->property(i).name() << '=' << json(meta->property(i).read(d))
            << '\n';
    for (int i = 0; i < d->Params().Count(); ++i)
        out << "    param " << d->Params()[i].Name() << " type=" << d->Params()[i].DataType()
            << '\n';
    const std::pair<const char *, const TDataSet::Event *> eventSlots[] = {
        {"BeforeOpen", &d->BeforeOpen},     {"AfterOpen", &d->AfterOpen},
        {"OnNewRecord", &d->OnNewRecord},   {"AfterInsert", &d->AfterInsert},
        {"BeforeEdit", &d->BeforeEdit},     {"AfterEdit", &d->AfterEdit},
        {"BeforePost", &d->BeforePost},     {"AfterPost", &d->AfterPost},
        {"BeforeDelete", &d->BeforeDelete}, {"OnCalcFields", &d->OnCalcFields},
        {"AfterScroll", &d->AfterScroll}};
    for (const auto &[name, slot] : eventSlots)
        out << "    event " << name << '=' << bool(*slot) << '\n';
    for (const TField *f : d->Fields())
        writeField(out, f);
}

void writeOther(QTextStream &out, const QObject *o)
{
    out << "  component " << o->objectName() << " class=" << o->metaObject()->className() << '\n';
    const QMetaObject *meta = o->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        out << "    property " << meta->property(i).name() << '=' << json(meta->property(i).read(o))
            << '\n';
}

// The components that a loader built into the owner, in creation order.
void writeOwner(QTextStream &out, const QObject *owner)
{
    out << "owner " << owner->objectName() << '\n';
    for (const QObject *child : owner->children()) {
        if (child->objectName().isEmpty())
            continue;
        if (const auto *dataSet = qobject_cast<const TClientDataSet *>(child))
            writeDataSet(out, dataSet);
        else if (const auto *report = qobject_cast<const TQuickRep *>(child))
            writeDesign(out, report->Design());
        else
            writeOther(out, child);
    }
}

class StoredDesigns : public ModuleFixture
{};

TEST_F(StoredDesigns, EveryStoredDesignBuildsWhatItBuiltBefore)
{
    ASSERT_TRUE(loadWindow());
    QString dump;
    QTextStream out(&dump);
    writeOwner(out, DtmNmDrdoc());
    {
        TRptReporteMaestro master(nullptr);
        writeOwner(out, &master);
        TRptNmDrdoc derived(nullptr);
        writeOwner(out, &derived);
    }
    writeDesign(out, TemplateLoader::load(QStringLiteral(":/data/frxRNmDrdoc.json")));
    out.flush();

    if (qEnvironmentVariableIsSet("TARVEL_RECORD_DESIGNS")) {
        QFile record(QString::fromUtf8(kRecord));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(dump.toUtf8());
    }
    QFile record(QString::fromUtf8(kRecord));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << kRecord;
    const QStringList expected = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'));
    const QStringList actual = dump.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::min(expected.size(), actual.size()); ++i)
        ASSERT_EQ(actual.at(i).toStdString(), expected.at(i).toStdString()) << "line " << i + 1;
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_GT(actual.size(), 300);
}

} // namespace
