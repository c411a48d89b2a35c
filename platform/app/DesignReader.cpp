#include "platform/app/DesignReader.h"

#include "platform/app/Exception.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaProperty>

namespace {

bool hasType(const QJsonValue &value, DesignType type)
{
    switch (type) {
    case DesignType::Text:
        return value.isString();
    case DesignType::Number:
        return value.isDouble();
    case DesignType::Flag:
        return value.isBool();
    case DesignType::List:
        return value.isArray();
    case DesignType::Object:
        return value.isObject();
    case DesignType::Any:
        break;
    }
    return true;
}

QString typeName(DesignType type)
{
    switch (type) {
    case DesignType::Text:
        return QStringLiteral("a text");
    case DesignType::Number:
        return QStringLiteral("a number");
    case DesignType::Flag:
        return QStringLiteral("true or false");
    case DesignType::List:
        return QStringLiteral("a list");
    case DesignType::Object:
        return QStringLiteral("an object");
    case DesignType::Any:
        break;
    }
    return QStringLiteral("a value");
}

DesignType typeOf(const QMetaProperty &property)
{
    if (property.isEnumType())
        return DesignType::Text;
    switch (property.typeId()) {
    case QMetaType::QString:
        return DesignType::Text;
    case QMetaType::Bool:
        return DesignType::Flag;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return DesignType::Number;
    case QMetaType::QFont:
        return DesignType::Object;
    case QMetaType::QStringList:
        return DesignType::List;
    default:
        return DesignType::Any;
    }
}

} // namespace

DesignReader::DesignReader(QString kind, QString file)
    : m_kind(std::move(kind))
    , m_file(std::move(file))
{}

void DesignReader::fail(const QString &what) const
{
    throw Exception(QStringLiteral("The %1 %2 %3").arg(m_kind, m_file, what));
}

QJsonObject DesignReader::read() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    return parse(file.readAll());
}

QJsonObject DesignReader::parse(const QByteArray &json) const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (document.isNull())
        fail(QStringLiteral("is not valid JSON: %1").arg(error.errorString()));
    if (!document.isObject())
        fail(QStringLiteral("holds no object"));
    return document.object();
}

void DesignReader::check(const QJsonObject &object, const QString &owner,
                         const DesignProperties &known) const
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto property = std::find_if(known.begin(), known.end(), [&](const auto &p) {
            return it.key() == QLatin1String(p.name);
        });
        if (property == known.end())
            fail(QStringLiteral("sets an unknown property %1.%2").arg(owner, it.key()));
        if (!hasType(it.value(), property->type))
            fail(QStringLiteral("gives %1.%2 a value that is not %3")
                     .arg(owner, it.key(), typeName(property->type)));
    }
    for (const DesignProperty &property : known) {
        if (property.required && !object.contains(QLatin1String(property.name)))
            fail(QStringLiteral("lacks the required property %1.%2")
                     .arg(owner, QLatin1String(property.name)));
    }
}

DesignProperties DesignReader::declaredBy(const QMetaObject &meta)
{
    DesignProperties declared;
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.isWritable())
            declared.append({property.name(), typeOf(property)});
    }
    return declared;
}
