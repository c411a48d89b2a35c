#pragma once

#include "platform/app/Forms.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

class SClientDataSet;
class TDataSet;
class TField;
class TPdfExport;
class TReport;
class TReportDataSet;

// The teacher–category data module: the relation's dataset, its check-and-lookup datasets and
// the company header, built from the stored design DNmDrdoc.json, and the record rules.
class TDtmNmDrdoc : public TDataModule
{
    Q_OBJECT
public:
    explicit TDtmNmDrdoc(QObject *parent = nullptr);
    ~TDtmNmDrdoc() override;

    SClientDataSet *QryNmDrdoc = nullptr;
    SClientDataSet *QryNmContr = nullptr;
    SClientDataSet *QryEmpleado = nullptr;
    // The current company's employees' names, all in one call: sort keys and the listing's names.
    SClientDataSet *QryEmpleados = nullptr;
    SClientDataSet *QryNmDcado = nullptr;
    SClientDataSet *QryGnEmpre = nullptr;

    // The listing: its template, the wrappers that present the relation and the company header
    // to it, and the PDF export of its preview.
    TReport *frxRNmDrdoc = nullptr;
    TReportDataSet *frxDBQryGnEmpre = nullptr;
    TReportDataSet *frxDBQryNmDrdoc = nullptr;
    TPdfExport *frxPDFExport1 = nullptr;

    // The record rules.
    void QryNmDrdocNewRecord(TDataSet *DataSet);
    void QryNmDrdocAfterInsert(TDataSet *DataSet);
    void QryNmDrdocBeforeEdit(TDataSet *DataSet);
    void QryNmDrdocAfterEdit(TDataSet *DataSet);
    // A post that would change only the stamps becomes a cancel: nothing goes to the server.
    void QryNmDrdocBeforePost(TDataSet *DataSet);
    void QryNmDrdocBeforeDelete(TDataSet *DataSet);
    void QryNmDrdocCalcFields(TDataSet *DataSet);
    void QryNmDrdocCOD_EMPLValidate(TField *Sender);
    void QryNmDrdocCOD_CADOValidate(TField *Sender);

    // The listing's variables: fills Value for the four names it knows, letter case included,
    // and leaves it as it came for any other.
    void frxRNmDrdocGetValue(const QString &VarName, QVariant &Value);
    // Prepares the listing over QryNmDrdoc and the company header, then shows it in the preview.
    void ShowListing();

private:
    struct EmployeeNames
    {
        bool found = false;
        QString given;
        QString surnames;
        QString internalCode;
    };
    using CompanyNames = QHash<double, EmployeeNames>;
    static EmployeeNames namesAt(const SClientDataSet &answer, int recNo);
    EmployeeNames employeeNames(int company, double employee);
    // Every employee of the company, by code: one server call.
    CompanyNames companyNames(int company);
    // A name column orders by the member of the current company's names it shows.
    void orderByNames(const char *fieldName, QString EmployeeNames::*member);

    SClientDataSet *dataSet(const char *name) const;
    TReportDataSet *wrapper(const char *name, const char *userName, TDataSet *dataSet);
    void createListing();
    void stampUser(TDataSet *DataSet, const QString &operation);
    void checkOwnCompany(TDataSet *DataSet, const QString &action);

    // While a listing is prepared, its company's names, asked of the server once for all.
    struct ListingNames
    {
        int company = 0;
        CompanyNames names;
    };
    std::optional<ListingNames> m_listingNames;
};

// The module's one instance; empty until the load creates it.
QPointer<TDtmNmDrdoc> &DtmNmDrdoc();
