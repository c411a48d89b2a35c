/*
 * Builds datasets, with their fields, parameters and event handlers, from a JSON design. Load
 * reads a file and passes each entry of its "components" array to loadComponent, while
 * LoadComponent does so for one object already parsed. Handlers must be registered through Handle
 * and HandleField beforehand, because their names are looked up and the functions copied while a
 * component loads. References to other components are requested by name and set in callbacks. What
 * the design names but the loader cannot resolve mostly ends in an exception that quotes m_path.
 */
#include "platform/data/DesignLoader.h"

#include "platform/app/Application.h"
#include "platform/app/Exception.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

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

// Any other name, also the empty one of a field without "FieldKind", means a data field.
TFieldKind fieldKind(const QString &name)
{
    if (name == QLatin1String("fkCalculated"))
        return fkCalculated;
    if (name == QLatin1String("fkLookup"))
        return fkLookup;
    return fkData;
}

// Combines the named flags; a name not listed here is passed over without an error, and an empty
// array gives no flags.
TProviderFlags providerFlags(const QJsonArray &names)
{
    TProviderFlags flags;
    for (const QJsonValue &name : names) {
        if (name == QLatin1String("pfInUpdate"))
            flags |= pfInUpdate;
        else if (name == QLatin1String("pfInWhere"))
            flags |= pfInWhere;
        else if (name == QLatin1String("pfInKey"))
            flags |= pfInKey;
        else if (name == QLatin1String("pfHidden"))
            flags |= pfHidden;
    }
    return flags;
}

// A type not in this table, such as ftMemo, gives ftUnknown, and loadParams still creates the
// parameter with it.
TFieldType paramType(const QString &name)
{
    static const QHash<QString, TFieldType> types{
        {QStringLiteral("ftString"), ftString},     {QStringLiteral("ftSmallint"), ftSmallint},
        {QStringLiteral("ftInteger"), ftInteger},   {QStringLiteral("ftFloat"), ftFloat},
        {QStringLiteral("ftDateTime"), ftDateTime},
    };
    return types.value(name, ftUnknown);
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

// Components are created in the order of the array. An exception stops the load at that component,
// with those before it already created. A document without a "components" array loads nothing and
// raises nothing.
void TDesignLoader::Load(const QString &path)
{
    m_path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot read the design %1: %2").arg(path, file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isNull())
        throw Exception(
            QStringLiteral("The design %1 is not valid JSON: %2").arg(path, error.errorString()));
    for (const QJsonValue &component :
         document.object().value(QLatin1String("components")).toArray())
        loadComponent(component.toObject());
}

// Here path serves only the error messages; no file is opened.
void TDesignLoader::LoadComponent(const QJsonObject &design, const QString &path)
{
    m_path = path;
    loadComponent(design);
}

void TDesignLoader::loadComponent(const QJsonObject &design)
{
    const QString className = design.value(QLatin1String("class")).toString();
    // The factory decides which classes exist, and a null from it means that the name is unknown.
    TClientDataSet *dataSet = m_factory(className, m_owner);
    if (!dataSet)
        throw Exception(
            QStringLiteral("The design %1 names an unknown class %2").arg(m_path, className));
    // The name is set ahead of the loop because QJsonObject iterates in key order, not in the
    // order of the file: "Fields" comes before "name", and loadField builds the field components'
    // names from the dataset's. By the same order "Fields" is handled before "Filter", and
    // "Filter" before "Filtered".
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
            // The QPointer lets the callback do nothing if the dataset is gone by the time it
            // runs. An object of another class becomes null through qobject_cast.
            QPointer<TClientDataSet> target(dataSet);
            Application().RequestLink(dataSet, value.toString(), [target](QObject *server) {
                if (target)
                    target->SetRemoteServer(qobject_cast<TCustomRemoteServer *>(server));
            });
        } else if (!dataSet->setProperty(key.toLatin1().constData(), value.toVariant())) {
            // setProperty answers false for a name the class does not declare.
            throw Exception(QStringLiteral("The design %1 sets an unknown property %2.%3")
                                .arg(m_path, dataSet->objectName(), key));
        }
    }
}

// Parameters are created in the order of the array, all as input parameters, and get no value
// here.
void TDesignLoader::loadParams(TClientDataSet *dataSet, const QJsonValue &params)
{
    for (const QJsonValue &param : params.toArray()) {
        const QJsonObject p = param.toObject();
        dataSet->Params().CreateParam(paramType(p.value(QLatin1String("DataType")).toString()),
                                      p.value(QLatin1String("Name")).toString(), ptInput);
    }
}

void TDesignLoader::loadFields(TClientDataSet *dataSet, const QJsonValue &fields)
{
    for (const QJsonValue &field : fields.toArray())
        loadField(dataSet, field.toObject());
}

// Creates one field and sets its properties; a missing "class" reads as an empty name and is
// rejected like an unknown one.
void TDesignLoader::loadField(TClientDataSet *dataSet, const QJsonObject &design)
{
    const QString className = design.value(QLatin1String("class")).toString();
    const TFieldType type = fieldClassType(className);
    if (type == ftUnknown)
        throw Exception(
            QStringLiteral("The design %1 names an unknown field class %2").arg(m_path, className));
    const QString name = design.value(QLatin1String("FieldName")).toString();
    // A design without "Size" gives 0, as toInt does for a missing value.
    TField *field = CreateField(dataSet, name, type, design.value(QLatin1String("Size")).toInt(),
                                fieldKind(design.value(QLatin1String("FieldKind")).toString()));
    // Field components are named after their dataset and field.
    field->setObjectName(dataSet->objectName() + name);
    // The keys tested with contains leave the field's own default alone when the design omits
    // them. Required is set in any case, to false when it is missing.
    if (design.contains(QLatin1String("DisplayLabel")))
        field->SetDisplayLabel(design.value(QLatin1String("DisplayLabel")).toString());
    if (design.contains(QLatin1String("ProviderFlags")))
        field->SetProviderFlags(
            providerFlags(design.value(QLatin1String("ProviderFlags")).toArray()));
    field->SetRequired(design.value(QLatin1String("Required")).toBool());
    if (design.contains(QLatin1String("OnValidate")))
        field->OnValidate = fieldHandler(design.value(QLatin1String("OnValidate")).toString());
    if (design.contains(QLatin1String("OnChange")))
        field->OnChange = fieldHandler(design.value(QLatin1String("OnChange")).toString());
    // Decided by the field created above, so these keys are ignored in the design of a field that
    // is not a lookup.
    if (field->Lookup()) {
        field->SetKeyFields(design.value(QLatin1String("KeyFields")).toString());
        field->SetLookupKeyFields(design.value(QLatin1String("LookupKeyFields")).toString());
        field->SetLookupResultField(design.value(QLatin1String("LookupResultField")).toString());
        QPointer<TField> target(field);
        // The list dataset is known only by name here, so it is set when the request is answered;
        // target guards against a field deleted before then.
        Application().RequestLink(field, design.value(QLatin1String("LookupDataSet")).toString(),
                                  [target](QObject *list) {
                                      if (target)
                                          target->SetLookupDataSet(qobject_cast<TDataSet *>(list));
                                  });
    }
}

// Binds the design's handler names to the dataset's events. An event the design does not mention
// keeps what it had.
void TDesignLoader::bindEvents(TClientDataSet *dataSet, const QJsonObject &events)
{
    // The table holds addresses of this dataset's own members, so it is built for each call and
    // cannot be static like the type tables above.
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
        // A name not in the table gives a null pointer, which tells an unknown event from a known
        // one that has no handler yet.
        TDataSet::Event *slot = eventSlots.value(it.key());
        if (!slot)
            throw Exception(QStringLiteral("The design %1 binds an unknown event %2.%3")
                                .arg(m_path, dataSet->objectName(), it.key()));
        *slot = handler(it.value().toString());
    }
}

// Checks with contains first, since value alone would return an empty function for an unknown
// name; the mistake thus shows at load time and not when the event fires.
TDataSet::Event TDesignLoader::handler(const QString &name) const
{
    if (!m_handlers.contains(name))
        throw Exception(QStringLiteral("The design %1 names a handler %2 that its owner lacks")
                            .arg(m_path, name));
    return m_handlers.value(name);
}

// Looks only among the handlers given to HandleField; a name registered with Handle alone raises
// here.
TDesignLoader::FieldEvent TDesignLoader::fieldHandler(const QString &name) const
{
    if (!m_fieldHandlers.contains(name))
        throw Exception(QStringLiteral("The design %1 names a handler %2 that its owner lacks")
                            .arg(m_path, name));
    return m_fieldHandlers.value(name);
}
