#include "data/DNmDrdoc.h"

#include "host/TarvelBase/Ugnlibre.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Application.h"
#include "platform/app/DateFormat.h"
#include "platform/app/Exception.h"
#include "platform/app/TextTrim.h"
#include "platform/data/DesignLoader.h"
#include "platform/data/Field.h"
#include "platform/report/PdfExport.h"
#include "platform/report/Preview.h"
#include "platform/report/Report.h"
#include "platform/report/ReportDataSet.h"
#include "window/UNmDrdoc.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QScrollArea>

namespace {

// The current company code, read anew at every use.
int currentCompany()
{
    return Application().Tag;
}

// A code that a record names and its table lacks.
QString notFound(const QString &what, const QString &code)
{
    return QStringLiteral("%1 [%2] ... No Existe.").arg(what, code);
}

QString userCode()
{
    // Without a window there is no user to ask, and the code is empty.
    return FrmNmDrdoc() ? FrmNmDrdoc()->CodiUsua() : QString();
}

// The fields the record rules set at every edit: who, when and which operation.
bool isStamp(const TField *field)
{
    for (const char *stamp : {"ACT_USUA", "ACT_HORA", "ACT_ESTA"}) {
        if (field->FieldName().compare(QLatin1String(stamp), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

TDtmNmDrdoc::TDtmNmDrdoc(QObject *parent)
    : TDataModule(parent)
{
    setObjectName(QStringLiteral("DtmNmDrdoc"));
    TDesignLoader design(this, [](const QString &className, QObject *owner) -> TClientDataSet * {
        if (className == QLatin1String("SClientDataSet"))
            return new SClientDataSet(owner);
        return nullptr;
    });
    design.Handle(QStringLiteral("QryNmDrdocNewRecord"),
                  [this](TDataSet *d) { QryNmDrdocNewRecord(d); });
    design.Handle(QStringLiteral("QryNmDrdocAfterInsert"),
                  [this](TDataSet *d) { QryNmDrdocAfterInsert(d); });
    design.Handle(QStringLiteral("QryNmDrdocBeforeEdit"),
                  [this](TDataSet *d) { QryNmDrdocBeforeEdit(d); });
    design.Handle(QStringLiteral("QryNmDrdocAfterEdit"),
                  [this](TDataSet *d) { QryNmDrdocAfterEdit(d); });
    design.Handle(QStringLiteral("QryNmDrdocBeforePost"),
                  [this](TDataSet *d) { QryNmDrdocBeforePost(d); });
    design.Handle(QStringLiteral("QryNmDrdocBeforeDelete"),
                  [this](TDataSet *d) { QryNmDrdocBeforeDelete(d); });
    design.Handle(QStringLiteral("QryNmDrdocCalcFields"),
                  [this](TDataSet *d) { QryNmDrdocCalcFields(d); });
    design.HandleField(QStringLiteral("QryNmDrdocCOD_EMPLValidate"),
                       [this](TField *f) { QryNmDrdocCOD_EMPLValidate(f); });
    design.HandleField(QStringLiteral("QryNmDrdocCOD_CADOValidate"),
                       [this](TField *f) { QryNmDrdocCOD_CADOValidate(f); });
    design.Load(QStringLiteral(":/data/DNmDrdoc.json"));

    QryNmDrdoc = dataSet("QryNmDrdoc");
    // Years of history: the window shows the first records at once, the rest arrive behind.
    QryNmDrdoc->SetStreamedOpen(true);
    QryNmContr = dataSet("QryNmContr");
    QryEmpleado = dataSet("QryEmpleado");
    QryEmpleados = dataSet("QryEmpleados");
    orderByNames("DtfNmbEmpleado", &EmployeeNames::given);
    orderByNames("DtfApeEmpleado", &EmployeeNames::surnames);
    orderByNames("DtfCodInte", &EmployeeNames::internalCode);
    QryNmDcado = dataSet("QryNmDcado");
    QryGnEmpre = dataSet("QryGnEmpre");
    createListing();
}

TDtmNmDrdoc::~TDtmNmDrdoc() = default;

SClientDataSet *TDtmNmDrdoc::dataSet(const char *name) const
{
    // Looks among the module's own children and raises when the name is missing, so after the
    // constructor the dataset members are not null.
    auto *found = findChild<SClientDataSet *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!found)
        throw Exception(
            QStringLiteral("The data module's design lacks %1").arg(QLatin1String(name)));
    return found;
}

TReportDataSet *TDtmNmDrdoc::wrapper(const char *name, const char *userName, TDataSet *dataSet)
{
    auto *wrapper = new TReportDataSet(this);
    wrapper->setObjectName(QLatin1String(name));
    wrapper->UserName = QLatin1String(userName);
    wrapper->SetDataSet(dataSet);
    wrapper->CloseDataSource = false;
    wrapper->BCDToCurrency = false;
    return wrapper;
}

void TDtmNmDrdoc::createListing()
{
    frxDBQryGnEmpre = wrapper("frxDBQryGnEmpre", "QryGnEmpre", QryGnEmpre);
    frxDBQryNmDrdoc = wrapper("frxDBQryNmDrdoc", "QryNmDrdoc", QryNmDrdoc);

    frxPDFExport1 = new TPdfExport(this);
    frxPDFExport1->setObjectName(QStringLiteral("frxPDFExport1"));
    // The title that the listing's page header prints, not the component's name.
    frxPDFExport1->Title = QStringLiteral("Nómina - Relación docente categoría");
    frxPDFExport1->Author = QStringLiteral("Tarvel");
    frxPDFExport1->Subject = QStringLiteral("Tarvel – Relación Docente/Categoría");
    frxPDFExport1->Outline = false;
    frxPDFExport1->Background = false;
    frxPDFExport1->Quality = 95;
    frxPDFExport1->EmbeddedFonts = true;

    frxRNmDrdoc = new TReport(this);
    frxRNmDrdoc->setObjectName(QStringLiteral("frxRNmDrdoc"));
    frxRNmDrdoc->AddDataSet(frxDBQryGnEmpre);
    frxRNmDrdoc->AddDataSet(frxDBQryNmDrdoc);
    frxRNmDrdoc->OnGetValue = [this](const QString &name, QVariant &value) {
        frxRNmDrdocGetValue(name, value);
    };
    frxRNmDrdoc->LoadFromFile(QStringLiteral(":/data/frxRNmDrdoc.json"));
}

void TDtmNmDrdoc::stampUser(TDataSet *DataSet, const QString &operation)
{
    // No calculated field reads the stamps: the names are not asked of the server again for
    // them, so that an edit starts, and keeps the key that started it, while the server is away.
    const bool autoCalc = DataSet->AutoCalcFields;
    DataSet->AutoCalcFields = false;
    const auto restore = qScopeGuard([&] { DataSet->AutoCalcFields = autoCalc; });
    DataSet->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(userCode());
    DataSet->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(QDateTime::currentDateTime());
    DataSet->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(operation);
}

void TDtmNmDrdoc::QryNmDrdocNewRecord(TDataSet *DataSet)
{
    // The company comes from the selection and not from the clerk, so a new record passes
    // checkOwnCompany as long as the selection stays.
    DataSet->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(currentCompany());
    stampUser(DataSet, QStringLiteral("A"));
}

void TDtmNmDrdoc::QryNmDrdocAfterInsert(TDataSet *)
{
    // The record scroll box decides whether the record's edits are on screen.
    TFrmNmDrdoc *window = FrmNmDrdoc();
    if (!window)
        return;
    auto *recordBox = window->findChild<QScrollArea *>(QStringLiteral("ScBFrm"));
    auto *edit = window->findChild<QWidget *>(QStringLiteral("DBECodEmpl"));
    // isVisible is also false when a parent is hidden, so the focus isn't sent to an edit that
    // can't be seen.
    if (recordBox && recordBox->isVisible() && edit)
        edit->setFocus();
}

// The grid lists every company's records, but the checks of the identification and the
// category, and the names beside them, are the selected company's: a record is changed only
// while its own company is selected.
void TDtmNmDrdoc::checkOwnCompany(TDataSet *DataSet, const QString &action)
{
    // Raising is how the two Before handlers stop the operation. With company 1 selected, a record
    // of company 2 is refused and one of company 1 passes; a record without a company passes as
    // well.
    const TField *company = DataSet->FieldByName(QStringLiteral("COD_EMPR"));
    if (company->IsNull() || company->AsInteger() == currentCompany())
        return;
    const QString initials = DataSet->FieldByName(QStringLiteral("DtfNmbEmpresa"))->AsString();
    // The message names the company as "2 - ABC", or as "2" when its initials are blank.
    const QString name =
        initials.trimmed().isEmpty()
            ? company->AsString()
            : QStringLiteral("%1 - %2").arg(company->AsString(), initials.trimmed());
    throw Exception(QStringLiteral("El registro pertenece a la empresa %1. Seleccione esa empresa "
                                   "para %2.")
                        .arg(name, action));
}

void TDtmNmDrdoc::QryNmDrdocBeforeEdit(TDataSet *DataSet)
{
    checkOwnCompany(DataSet, QStringLiteral("modificarlo"));
}

void TDtmNmDrdoc::QryNmDrdocAfterEdit(TDataSet *DataSet)
{
    // Stamped after the change to edit, when the record's fields can be written; a refusal in
    // BeforeEdit leaves the old stamp untouched.
    stampUser(DataSet, QStringLiteral("M"));
}

void TDtmNmDrdoc::QryNmDrdocBeforePost(TDataSet *DataSet)
{
    // A new record is a change whatever it holds.
    if (DataSet->State() != dsEdit)
        return;
    for (const TField *field : DataSet->Fields()) {
        if (field->FieldKind() == fkData && !isStamp(field) && DataSet->FieldChanged(field))
            return;
    }
    DataSet->Cancel(); // the old stamps come back
}

void TDtmNmDrdoc::QryNmDrdocBeforeDelete(TDataSet *DataSet)
{
    checkOwnCompany(DataSet, QStringLiteral("borrarlo"));
}

// The names of the record recNo of QryEmpleado's or QryEmpleados' answer.
TDtmNmDrdoc::EmployeeNames TDtmNmDrdoc::namesAt(const SClientDataSet &answer, int recNo)
{
    const auto text = [&](const char *name) {
        const TField *field = answer.FieldByName(QLatin1String(name));
        return field->Text(answer.RecordValue(recNo, field));
    };
    EmployeeNames names;
    names.found = true;
    names.given = WithoutTrailingBlanks(text("nom_empl"));
    names.surnames = WithoutTrailingBlanks(text("ape_empl"));
    names.internalCode = text("cod_inte");
    return names;
}

TDtmNmDrdoc::EmployeeNames TDtmNmDrdoc::employeeNames(int company, double employee)
{
    if (m_listingNames && m_listingNames->company == company)
        return m_listingNames->names.value(employee);
    DtmGnLibre->ReConsultar(QryEmpleado, {QVariant(company), QVariant(employee)});
    return QryEmpleado->IsEmpty() ? EmployeeNames() : namesAt(*QryEmpleado, 1);
}

TDtmNmDrdoc::CompanyNames TDtmNmDrdoc::companyNames(int company)
{
    DtmGnLibre->ReConsultar(QryEmpleados, {QVariant(company)});
    CompanyNames names;
    const int count = QryEmpleados->RecordCount();
    names.reserve(count);
    const TField *code = QryEmpleados->FieldByName(QStringLiteral("cod_empl"));
    for (int recNo = 1; recNo <= count; ++recNo)
        names.insert(QryEmpleados->RecordValue(recNo, code).toDouble(),
                     namesAt(*QryEmpleados, recNo));
    // The answer is not kept: the calculated names ask the server for each record again.
    QryEmpleados->Close();
    return names;
}

void TDtmNmDrdoc::orderByNames(const char *fieldName, QString EmployeeNames::*member)
{
    QryNmDrdoc->FieldByName(QLatin1String(fieldName))->OnOrderTexts = [this, member] {
        TField::TOrderTexts order;
        order.KeyField = QStringLiteral("COD_EMPL");
        const CompanyNames names = companyNames(currentCompany());
        order.Texts.reserve(names.size());
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            order.Texts.insert(it.key(), it.value().*member);
        return order;
    };
}

void TDtmNmDrdoc::QryNmDrdocCalcFields(TDataSet *DataSet)
{
    const TField *employee = DataSet->FieldByName(QStringLiteral("COD_EMPL"));
    if (employee->IsNull())
        return;
    // The names are looked up under the selected company, not the record's own, so they depend on
    // the selection and have to be calculated again when it changes.
    const EmployeeNames names = employeeNames(currentCompany(), employee->AsFloat());
    // Leaves the three calculated fields unset for an unknown employee instead of raising, since
    // this runs while records are merely displayed.
    if (!names.found)
        return;
    DataSet->FieldByName(QStringLiteral("DtfNmbEmpleado"))->SetAsString(names.given);
    DataSet->FieldByName(QStringLiteral("DtfApeEmpleado"))->SetAsString(names.surnames);
    DataSet->FieldByName(QStringLiteral("DtfCodInte"))->SetAsString(names.internalCode);
}

void TDtmNmDrdoc::QryNmDrdocCOD_EMPLValidate(TField *Sender)
{
    if (Sender->IsNull())
        return;
    const double employee = Sender->AsFloat();
    TField *contract = QryNmDrdoc->FieldByName(QStringLiteral("NRO_CONT"));
    if (contract->IsNull()) {
        DtmGnLibre->ReConsultar(QryNmContr, {QVariant(currentCompany()), QVariant(employee)});
        if (!QryNmContr->IsEmpty()) {
            QryNmContr->Locate(QStringLiteral("cod_empl"), employee);
            contract->SetAsString(QryNmContr->FieldByName(QStringLiteral("nro_cont"))->AsString());
        }
    }
    DtmGnLibre->ReConsultar(QryEmpleado, {QVariant(currentCompany()), QVariant(employee)});
    if (!QryEmpleado->IsEmpty())
        return;
    contract->Clear();
    throw Exception(notFound(QStringLiteral("La Identificación"), FloatToStr(employee)));
}

void TDtmNmDrdoc::QryNmDrdocCOD_CADOValidate(TField *Sender)
{
    if (Sender->IsNull())
        return;
    const int category = Sender->AsInteger();
    DtmGnLibre->ReConsultar(QryNmDcado, {QVariant(currentCompany()), QVariant(category)});
    if (!QryNmDcado->IsEmpty())
        return;
    throw Exception(notFound(QStringLiteral("La Categoría"), QString::number(category)));
}

void TDtmNmDrdoc::frxRNmDrdocGetValue(const QString &VarName, QVariant &Value)
{
    // Answers the names the report asks for by value. A name that matches none of these leaves
    // Value as it came in.
    if (VarName == QLatin1String("gStDateFormat"))
        Value = ShortDateFormat();
    if (VarName == QLatin1String("gSmCodEmpr"))
        Value = qint32(currentCompany());
    if (VarName == QLatin1String("gStCodUsua"))
        Value = userCode();
    if (VarName == QLatin1String("gStNomProg"))
        Value = QStringLiteral("ZNmDrdoc");
}

void TDtmNmDrdoc::ShowListing()
{
    m_listingNames.emplace();
    m_listingNames->company = currentCompany();
    m_listingNames->names = companyNames(m_listingNames->company);
    bool prepared = false;
    try {
        prepared = PrepareReport(*frxRNmDrdoc);
    } catch (...) {
        m_listingNames.reset();
        throw;
    }
    // The preview may stay open while the clerk edits elsewhere: names are asked again then.
    m_listingNames.reset();
    if (prepared)
        ShowPreparedReport(*frxRNmDrdoc, *frxPDFExport1, FrmNmDrdoc());
}

// Returned by reference, so that whoever creates the module can store it here. Being a QPointer it
// turns null when the module is destroyed, which is what callers test for. The pointer object
// itself is not freed, so nothing is destroyed at exit either.
QPointer<TDtmNmDrdoc> &DtmNmDrdoc()
{
    // A pointer made on first use: the library's load runs no constructor.
    static auto *reference = new QPointer<TDtmNmDrdoc>();
    return *reference;
}
