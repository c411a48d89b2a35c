/*
 * Supplies the dataset tests with a client dataset that needs no server. The constructor creates
 * the persistent fields, and open hands over a JSON packet of field descriptions and rows. The
 * values in row follow the order of fields, and the constructor uses the same names and widths, so
 * a change to one has to be made in the others. openMany builds numbered records on top of these,
 * with values the tests can work out.
 */
#pragma once

#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <memory>

// The teacher-category record as persistent fields of a client dataset, opened on a packet
// shaped like the provider's answer.
struct RecordDataSet
{
    // Owns the dataset. The field pointers below are only borrowed: each field is built for the
    // dataset and nothing here deletes it.
    std::unique_ptr<TClientDataSet> dataSet;
    TStringField *actUsua = nullptr;
    TDateTimeField *actHora = nullptr;
    TStringField *actEsta = nullptr;
    TSmallintField *codEmpr = nullptr;
    TFloatField *codEmpl = nullptr;
    TStringField *nroCont = nullptr;
    TSmallintField *codCado = nullptr;
    TStringField *nombre = nullptr; // calculated

    RecordDataSet()
        : dataSet(std::make_unique<TClientDataSet>())
    {
        TClientDataSet *ds = dataSet.get();
        ds->setObjectName(QStringLiteral("QryNmDrdoc"));
        actUsua = new TStringField(ds, QStringLiteral("ACT_USUA"), 8);
        actHora = new TDateTimeField(ds, QStringLiteral("ACT_HORA"));
        actEsta = new TStringField(ds, QStringLiteral("ACT_ESTA"), 1);
        codEmpr = new TSmallintField(ds, QStringLiteral("COD_EMPR"));
        codEmpl = new TFloatField(ds, QStringLiteral("COD_EMPL"));
        nroCont = new TStringField(ds, QStringLiteral("NRO_CONT"), 12);
        codCado = new TSmallintField(ds, QStringLiteral("COD_CADO"));
        // Left out of the packet's fields, since its value comes from the OnCalcFields handler a
        // test sets.
        nombre = new TStringField(ds, QStringLiteral("DtfNmbEmpleado"), 25, fkCalculated);
        codEmpr->SetDisplayLabel(QStringLiteral("Código Empresa"));
        codEmpl->SetDisplayLabel(QStringLiteral("Identificación"));
        nroCont->SetDisplayLabel(QStringLiteral("Nro. Contrato"));
        codCado->SetDisplayLabel(QStringLiteral("Categoría"));
        // These three fields together identify a record. Being required, each must have a value
        // before Post succeeds. The casts give the list a single element type.
        for (TField *key : {static_cast<TField *>(codEmpr), static_cast<TField *>(codEmpl),
                            static_cast<TField *>(nroCont)}) {
            key->SetRequired(true);
            key->SetProviderFlags(TProviderFlags(pfInUpdate) | pfInWhere | pfInKey);
        }
    }

    static nlohmann::json fields()
    {
        using nlohmann::json;
        return json::array({
            {{"name", "ACT_USUA"}, {"type", "string"}, {"width", 8}},
            {{"name", "ACT_HORA"}, {"type", "datetime"}},
            {{"name", "ACT_ESTA"}, {"type", "string"}, {"width", 1}},
            {{"name", "COD_EMPR"}, {"type", "smallint"}, {"required", true}},
            {{"name", "COD_EMPL"}, {"type", "float"}, {"required", true}},
            {{"name", "NRO_CONT"}, {"type", "string"}, {"width", 12}, {"required", true}},
            {{"name", "COD_CADO"}, {"type", "smallint"}},
        });
    }

    // Rows (company, employee, contract, category); category < 0 means null.
    static nlohmann::json row(int company, double employee, const char *contract, int category)
    {
        using nlohmann::json;
        // Padded to the field's 12 characters, so "C-1" gets nine spaces. Tests that compare
        // contracts have to trim them.
        QString padded = QString::fromUtf8(contract).leftJustified(12, QLatin1Char(' '));
        return json::array({"ADMIN   ", "2024-03-05T10:20:30.456", "A", company, employee,
                            padded.toStdString(), category < 0 ? json(nullptr) : json(category)});
    }

    void open(const nlohmann::json &rows)
    {
        // Handing over the packet is what opens the dataset.
        dataSet->SetDataPacket({{"fields", fields()}, {"rows", rows}});
    }

    // n rows of company 1, employees 1..n, one contract each.
    void openMany(int n)
    {
        // An explicit array, so that n = 0 gives an empty list of rows and not a JSON null.
        nlohmann::json rows = nlohmann::json::array();
        // The category runs 1, 2, 3, 4, 0 and starts again, so it is never negative and no record
        // gets a null.
        for (int i = 1; i <= n; ++i)
            rows.push_back(row(1, i, "C-1", i % 5));
        open(rows);
    }
};
