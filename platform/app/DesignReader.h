#pragma once

#include "TarvelPlatformExport.h"

#include <QJsonObject>
#include <QList>
#include <QString>

struct QMetaObject;

// The JSON type that a stored design gives a property.
enum class DesignType { Text, Number, Flag, List, Object, Any };

// One property that an object of a stored design may set.
struct TARVEL_PLATFORM_EXPORT DesignProperty
{
    const char *name;
    DesignType type = DesignType::Any;
    bool required = false;
};

// What one kind of object may set: the loaders keep a table a kind.
using DesignProperties = QList<DesignProperty>;

// The one reader of stored designs (data modules, listing templates, banded report forms):
// reads the JSON resource, checks each object against its kind's table and words every refusal
// the same way, as an Exception naming the design, the file, the object and the property:
//   The report design F sets an unknown property Memo1.Colour
//   The report design F gives Memo1.Left a value that is not a number
//   The report design F lacks the required property Memo1.kind
class TARVEL_PLATFORM_EXPORT DesignReader
{
public:
    // kind names the sort of design in messages ("data-module design", "report design").
    DesignReader(QString kind, QString file);

    const QString &file() const { return m_file; }

    // The file's top object; raises for a file that cannot be read, is not JSON or holds none.
    QJsonObject read() const;
    QJsonObject parse(const QByteArray &json) const;

    // Raises for a property the table lacks, a value of another type or a required one missing.
    // owner is the object as messages name it ("QryNmDrdoc", "Memo1.Font").
    void check(const QJsonObject &object, const QString &owner,
               const DesignProperties &known) const;

    [[noreturn]] void fail(const QString &what) const;

    // The properties that a class declares to Qt's meta-object system, typed by their C++ type,
    // for components whose stored settings are their declared properties.
    static DesignProperties declaredBy(const QMetaObject &meta);

private:
    QString m_kind;
    QString m_file;
};
