#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ReportModel.h"

#include <QString>
#include <QVariant>
#include <QVector>

// What a bracketed part of a text stands for.
struct TARVEL_PLATFORM_EXPORT TTextPart
{
    enum class Kind { Literal, Field, PageNumber, TotalPages, Date, Time, Count, Variable };

    Kind kind = Kind::Literal;
    QString text;  // Literal: the text; Variable: the name as the design writes it
    QString owner; // Field: the wrapper's user name; Count: the band
    QString field; // Field: the field's name
};

// Where a text's values come from while a band prints.
class TARVEL_PLATFORM_EXPORT TTextSource
{
public:
    virtual ~TTextSource();
    virtual QString fieldText(const QString &wrapper, const QString &field) = 0;
    virtual QString partText(const TTextPart &part) = 0; // page, date, time, count, variable
};

// A design text split into its literal and bracketed parts, checked against the design.
class TARVEL_PLATFORM_EXPORT TTextTemplate
{
public:
    // Raises Exception naming the design's file and the element on an unknown name or an
    // unclosed bracket.
    static TTextTemplate compile(const QString &text, const TReportDesign &design,
                                 const QString &element);

    bool isConstant() const;
    bool usesTotalPages() const;
    QString evaluate(TTextSource &source) const;

private:
    QVector<TTextPart> m_parts;
};

// A variable's value as a text prints it.
TARVEL_PLATFORM_EXPORT QString valueText(const QVariant &value);
