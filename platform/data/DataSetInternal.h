#pragma once

#include "TarvelPlatformExport.h"

// Helpers shared by the units that define TDataSet's member functions.

#include "platform/data/DataTypes.h"
#include "platform/data/VariantValue.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace DataSetInternal {

inline QStringList splitNames(const QString &names)
{
    QStringList result;
    for (const QString &name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

// Restores a temporary state, also when a handler raises.
class TARVEL_PLATFORM_EXPORT TempState
{
public:
    TempState(TDataSetState &state, TDataSetState temporary)
        : m_state(state)
        , m_saved(state)
    {
        m_state = temporary;
    }
    ~TempState() { m_state = m_saved; }
    TempState(const TempState &) = delete;
    TempState &operator=(const TempState &) = delete;

private:
    TDataSetState &m_state;
    TDataSetState m_saved;
};

} // namespace DataSetInternal
