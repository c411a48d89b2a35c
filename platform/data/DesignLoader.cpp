#include "platform/data/DesignLoader.h"

#include "platform/app/Application.h"
#include "platform/app/DesignReader.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QJsonArray>

namespace {

const DesignProperties kModule{
    {"class", DesignType::Text},
    {"name", DesignType::Text},
    {"components", DesignType::List, true},
};

// A dataset's own settings; the properties its class declares come on top.
const DesignProperties kDataSet{
    {"class", DesignType::Text, true},  {"name", DesignType::Text, true},
    {"ProviderName", DesignType::Text}, {"SQL", DesignType::List},
    {"Filter", DesignType::Text},       {"Filtered", DesignType::Flag},
    {"Params", DesignType::List},       {"Fields", DesignType::List},
    {"Events", DesignType::Object},     {"RemoteServer", DesignType::Text},
};

const DesignProperties kParam{
    {"Name", DesignType::Text, true},
    {"DataType", DesignType::Text, true},
    {"ParamType", DesignType::Text},
};

const DesignProperties kField{
    {"class", DesignType::Text, true},     {"FieldName", DesignType::Text, true},
    {"Size", DesignType::Number},          {"FieldKind", DesignType::Text},
    {"DisplayLabel", DesignType::Text},    {"ProviderFlags", DesignType::List},
    {"Required", DesignType::Flag},        {"OnValidate", DesignType::Text},
    {"OnChange", DesignType::Text},        {"KeyFields", DesignType::Text},
    {"LookupKeyFields", DesignType::Text}, {"LookupResultField", DesignType::Text},
    {"LookupDataSet", DesignType::Text},
};

// The component-class names of the design's fields and the types they stand for.
TFieldType fieldClassType(const QString &className)
{
    // Built on the first call and kept for later ones; a class not listed gives ftUnknown, which
    // loadField rejects.
    static const QHash<QString, TFieldType> types{
        {QStringLiteral("TStringField"), ftString},
        {QStringLiteral("TSmallintField"), ftSmallint},
        {QStringLiteral("TIntegerField"), ftInteger},
        {QStringLiteral("TFloatField"), ftFloat},
        {QStringLiteral("TDateTimeField"), ftDateTime},
        {QStringLiteral("TBlobField"), ftBlob},
        {QStringLiteral("TMemoField"), ftMemo},
    };
    return types.value(className, ftUnknown);
}

const QHash<QString, TFieldKind> &fieldKinds()
{
    static const QHash<QString, TFieldKind> kinds{
        {QStringLiteral("fkData"), fkData},
        {QStringLiteral("fkCalculated"), fkCalculated},
        {QStringLiteral("fkLookup"), fkLookup},
    };
    return kinds;
}

const QHash<QString, TProviderFlag> &providerFlagNames()
{
    static const QHash<QString, TProviderFlag> flags{
        {QStringLiteral("pfInUpdate"), pfInUpdate},
        {QStringLiteral("pfInWhere"), pfInWhere},
        {QStringLiteral("pfInKey"), pfInKey},
        {QStringLiteral("pfHidden"), pfHidden},
    };
    return flags;
}

// The parameter types a design names; ftUnknown takes its type from the value given.
const QHash<QString, TFieldType> &paramTypes()
{
    static const QHash<QString, TFieldType> types{
        {QStringLiteral("ftUnknown"), ftUnknown},   {QStringLiteral("ftString"), ftString},
        {QStringLiteral("ftSmallint"), ftSmallint}, {QStringLiteral("ftInteger"), ftInteger},
        {QStringLiteral("ftFloat"), ftFloat},       {QStringLiteral("ftDateTime"), ftDateTime},
    };
    return types;
}

// The command text of a list of statement lines: every line ended by CR LF.
QString commandText(const QJsonArray &lines)
{
    // The last line gets its ending too: ["a", "b"] becomes "a", CR LF, "b", CR LF. An entry that
    // is not a string adds an empty line.
    QString text;
    for (const QJsonValue &line : lines)
        text += line.toString() + QStringLiteral("\r\n");
    return text;
}

} // namespace

TDesignLoader::TDesignLoader(QObject *owner, DataSetFactory factory)
    : m_owner(owner)
    , m_factory(std::move(factory))
    , m_reader(QStringLiteral("data-module design"), QString())
{}

// A second registration under the same name replaces the first, but datasets already loaded keep
// the copy they were given.
void TDesignLoader::Handle(const QString &handlerName, TDataSet::Event handler)
{
    m_handlers.insert(handlerName, std::move(handler));
}

// Field handlers have a signature of their own and so a table of their own; one name may stand in
// both.
void TDesignLoader::HandleField(const QString &handlerName, FieldEvent handler)
{
    m_fieldHandlers.insert(handlerName, std::move(handler));
}

void TDesignLoader::Load(const QString &path)
{
    m_reader = DesignReader(QStringLiteral("data-module design"), path);
    const QJsonObject module = m_reader.read();
    m_reader.check(module, module.value(QLatin1String("name")).toString(), kModule);
    for (const QJsonValue &component : module.value(QLatin1String("components")).toArray())
        loadComponent(component.toObject());
}

void TDesignLoader::LoadComponent(const QJsonObject &design, const DesignReader &reader)
{
    m_reader = reader;
    loadComponent(design);
}

void TDesignLoader::loadComponent(const QJsonObject &design)
{
    const QString className = design.value(QLatin1String("class")).toString();
    TClientDataSet *dataSet = m_factory(className, m_owner);
    if (!dataSet)
        m_reader.fail(QStringLiteral("names an unknown class %1 for %2")
                          .arg(className, design.value(QLatin1String("name")).toString()));
    m_reader.check(design, design.value(QLatin1String("name")).toString(),
                   kDataSet + DesignReader::declaredBy(*dataSet->metaObject()));
    dataSet->setObjectName(design.value(QLatin1String("name")).toString());
    for (auto it = design.begin(); it != design.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("class") || key == QLatin1String("name")) {
            continue;
        } else if (key == QLatin1String("ProviderName")) {
            dataSet->SetProviderName(value.toString());
        } else if (key == QLatin1String("SQL")) {
            dataSet->SetCommandText(commandText(value.toArray()));
        } else if (key == QLatin1String("Filter")) {
            dataSet->SetFilter(value.toString());
        } else if (key == QLatin1String("Filtered")) {
            dataSet->SetFiltered(value.toBool());
        } else if (key == QLatin1String("Params")) {
            loadParams(dataSet, value);
        } else if (key == QLatin1String("Fields")) {
            loadFields(dataSet, value);
        } else if (key == QLatin1String("Events")) {
            bindEvents(dataSet, value.toObject());
        } else if (key == QLatin1String("RemoteServer")) {
            QPointer<TClientDataSet> target(dataSet);
            Application().RequestLink(dataSet, value.toString(), [target](QObject *server) {
                if (target)
                    target->SetRemoteServer(qobject_cast<TCustomRemoteServer *>(server));
            });
        } else {
            // The check above let through only properties that the class declares.
            dataSet->setProperty(key.toLatin1().constData(), value.toVariant());
        }
    }
}

void TDesignLoader::loadParams(TClientDataSet *dataSet, const QJsonValue &params)
{
    const QString owner = dataSet->objectName() + QStringLiteral(".Params");
    for (const QJsonValue &param : params.toArray()) {
        const QJsonObject p = param.toObject();
        m_reader.check(p, owner, kParam);
        const QString type = p.value(QLatin1String("DataType")).toString();
        if (!paramTypes().contains(type))
            m_reader.fail(QStringLiteral("gives %1 an unknown data type %2").arg(owner, type));
        dataSet->Params().CreateParam(paramTypes().value(type),
                                      p.value(QLatin1String("Name")).toString(), ptInput);
    }
}

void TDesignLoader::loadFields(TClientDataSet *dataSet, const QJsonValue &fields)
{
    for (const QJsonValue &field : fields.toArray())
        loadField(dataSet, field.toObject());
}

TProviderFlags TDesignLoader::providerFlags(const QJsonArray &names, const QString &owner) const
{
    TProviderFlags flags;
    for (const QJsonValue &name : names) {
        const auto flag = providerFlagNames().constFind(name.toString());
        if (flag == providerFlagNames().constEnd())
            m_reader.fail(
                QStringLiteral("names an unknown provider flag %1.%2").arg(owner, name.toString()));
        flags |= *flag;
    }
    return flags;
}

void TDesignLoader::loadField(TClientDataSet *dataSet, const QJsonObject &design)
{
    const QString name = design.value(QLatin1String("FieldName")).toString();
    // Field components are named after their dataset and field.
    const QString owner = dataSet->objectName() + name;
    m_reader.check(design, owner, kField);
    const QString className = design.value(QLatin1String("class")).toString();
    const TFieldType type = fieldClassType(className);
    if (type == ftUnknown)
        m_reader.fail(
            QStringLiteral("names an unknown field class %1 for %2").arg(className, owner));
    const QString kindName =
        design.value(QLatin1String("FieldKind")).toString(QStringLiteral("fkData"));
    if (!fieldKinds().contains(kindName))
        m_reader.fail(QStringLiteral("gives %1 an unknown field kind %2").arg(owner, kindName));
    TField *field = CreateField(dataSet, name, type, design.value(QLatin1String("Size")).toInt(),
                                fieldKinds().value(kindName));
    field->setObjectName(owner);
    if (design.contains(QLatin1String("DisplayLabel")))
        field->SetDisplayLabel(design.value(QLatin1String("DisplayLabel")).toString());
    if (design.contains(QLatin1String("ProviderFlags")))
        field->SetProviderFlags(
            providerFlags(design.value(QLatin1String("ProviderFlags")).toArray(), owner));
    field->SetRequired(design.value(QLatin1String("Required")).toBool());
    if (design.contains(QLatin1String("OnValidate")))
        field->OnValidate = fieldHandler(design.value(QLatin1String("OnValidate")).toString());
    if (design.contains(QLatin1String("OnChange")))
        field->OnChange = fieldHandler(design.value(QLatin1String("OnChange")).toString());
    if (field->Lookup()) {
        field->SetKeyFields(design.value(QLatin1String("KeyFields")).toString());
        field->SetLookupKeyFields(design.value(QLatin1String("LookupKeyFields")).toString());
        field->SetLookupResultField(design.value(QLatin1String("LookupResultField")).toString());
        QPointer<TField> target(field);
        Application().RequestLink(field, design.value(QLatin1String("LookupDataSet")).toString(),
                                  [target](QObject *list) {
                                      if (target)
                                          target->SetLookupDataSet(qobject_cast<TDataSet *>(list));
                                  });
    }
}

void TDesignLoader::bindEvents(TClientDataSet *dataSet, const QJsonObject &events)
{
    const QHash<QString, TDataSet::Event *> eventSlots{
        {QStringLiteral("BeforeOpen"), &dataSet->BeforeOpen},
        {QStringLiteral("AfterOpen"), &dataSet->AfterOpen},
        {QStringLiteral("OnNewRecord"), &dataSet->OnNewRecord},
        {QStringLiteral("AfterInsert"), &dataSet->AfterInsert},
        {QStringLiteral("BeforeEdit"), &dataSet->BeforeEdit},
        {QStringLiteral("AfterEdit"), &dataSet->AfterEdit},
        {QStringLiteral("BeforePost"), &dataSet->BeforePost},
        {QStringLiteral("AfterPost"), &dataSet->AfterPost},
        {QStringLiteral("BeforeDelete"), &dataSet->BeforeDelete},
        {QStringLiteral("OnCalcFields"), &dataSet->OnCalcFields},
        {QStringLiteral("AfterScroll"), &dataSet->AfterScroll},
    };
    for (auto it = events.begin(); it != events.end(); ++it) {
        TDataSet::Event *slot = eventSlots.value(it.key());
        if (!slot)
            m_reader.fail(QStringLiteral("binds an unknown event %1.%2")
                              .arg(dataSet->objectName(), it.key()));
        *slot = handler(it.value().toString());
    }
}

TDataSet::Event TDesignLoader::handler(const QString &name) const
{
    if (!m_handlers.contains(name))
        m_reader.fail(QStringLiteral("names a handler %1 that its owner lacks").arg(name));
    return m_handlers.value(name);
}

TDesignLoader::FieldEvent TDesignLoader::fieldHandler(const QString &name) const
{
    if (!m_fieldHandlers.contains(name))
        m_reader.fail(QStringLiteral("names a handler %1 that its owner lacks").arg(name));
    return m_fieldHandlers.value(name);
}
