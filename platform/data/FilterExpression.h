#pragma once

#include "TarvelPlatformExport.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// A dataset's Filter text: comparisons of fields with literals or other fields ("COD_EMPR>0",
// "NRO_CONT = 'C-1'", "COD_CADO IS NULL"), joined by AND, OR, NOT and parentheses.
class TARVEL_PLATFORM_EXPORT TFilterExpression
{
public:
    struct Node;
    using FieldIndex = std::function<int(const QString &name)>; // -1: no such field
    using FieldValue = std::function<QVariant(int index)>;

    // Raises Exception for a text it cannot read or a field it does not know.
    static TFilterExpression Parse(const QString &text, const FieldIndex &fieldIndex);

    bool Matches(const FieldValue &value) const;
    bool IsEmpty() const { return !m_root; }

    TFilterExpression();
    ~TFilterExpression();
    TFilterExpression(TFilterExpression &&) noexcept;
    TFilterExpression &operator=(TFilterExpression &&) noexcept;

private:
    std::shared_ptr<const Node> m_root;
};

// Compares two values the way the datasets do: numbers as numbers, text without trailing
// blanks. Returns <0, 0, >0; nulls sort first.
TARVEL_PLATFORM_EXPORT int CompareValues(const QVariant &a, const QVariant &b,
                                         bool caseInsensitive = false);
