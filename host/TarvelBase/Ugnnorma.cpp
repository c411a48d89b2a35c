#include "host/TarvelBase/Ugnnorma.h"

#include "ui_Ugnnorma.h"

#include "host/TarvelBase/SuiteMessages.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZDatasetLog.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "host/TarvelCtrl/ZNotas.h"
#include "host/TarvelCtrl/ZSDBQbe.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "platform/app/Application.h"
#include "platform/app/EventGuard.h"
#include "platform/app/Exception.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QFont>
#include <QPixmap>

QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;
QString gStAliasCnx;
QString gStProtocolo;
QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;
QString gStVersionCliente;
QString gStFechaCliente;
QStringList gSlParams;

WideString gStNombProg;
QString gStCampoLlave;
quint8 gByParametro = 0;

QString gStCodiUsua;
QString gStTipoUsuario;
QString gStPassUsua;
QString gStCodiEmpr;

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent)
    : TForm(parent)
    , ui(std::make_unique<Ui::TfrmFormaMaestro>())
{
    // The suite's windows are laid out in pixels for this font; its metric-compatible stand-in.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    ui->setupUi(this);
    PnlFrmPrncpal = ui->PnlFrmPrncpal;
    Panel2 = ui->Panel2;
    ScBFrm = ui->ScBFrm;
    DBGFrm = ui->DBGFrm;
    ZNvgdrFrm = ui->ZNvgdrFrm;
    DBQbe1 = ui->DBQbe1;
    NotasTarvel = ui->NotasTarvel;
    spbReporte = ui->spbReporte;
    spbPreview = ui->spbPreview;
    Archivo1 = ui->Archivo1;
    Imprimir1 = ui->Imprimir1;
    Imprimir3 = ui->Imprimir3;
    PrepararPgina1 = ui->PrepararPgina1;
    cmbEmpresa = ui->cmbEmpresa;
    ImgTarvel = ui->ImgTarvel;
    ImgTarvel->setPixmap(QPixmap(QStringLiteral(":/TarvelBase/ImgTarvel.png")));

    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    dtsFrm = new TDataSource(this);
    dtsFrm->setObjectName(QStringLiteral("dtsFrm"));
    CdsGnEmpre = new TClientDataSet(this);
    CdsGnEmpre->setObjectName(QStringLiteral("CdsGnEmpre"));
    new TSmallintField(CdsGnEmpre, QStringLiteral("COD_EMPR"));
    new TStringField(CdsGnEmpre, QStringLiteral("INI_EMPR"), 10);
    ZDatasetLog1 = new TZDatasetLog(this);
    ZDatasetLog1->setObjectName(QStringLiteral("ZDatasetLog1"));

    DBGFrm->SetDataSource(dtsFrm);
    ZNvgdrFrm->SetDataSource(dtsFrm);
    // The clerk's choice of company; the form's own selection during creation calls
    // cmbEmpresaChange itself.
    Connect(cmbEmpresa, &QComboBox::activated, this, [this] { companyChosen(); });
}

TfrmFormaMaestro::~TfrmFormaMaestro() = default;

void TfrmFormaMaestro::FormCreate(QObject *)
{
    DCOMCnction->SetServerParameter(gStParSrv);
    // Login opens the connection: on a first run of the embedded server it creates the database.
    const SDCOMConnection::TLoginResult login = DCOMCnction->Login(gStParUsu, gStParPas);
    gStCodiUsua = login.userCode;
    gStTipoUsuario = login.userType;
    gStPassUsua = gStParPas;
    for (TZNotas *notes : findChildren<TZNotas *>()) {
        notes->RemoteServer = DCOMCnction;
        notes->CodiUsua = gStCodiUsua;
    }
    fillCompanies();
    selectStartCompany();
    cmbEmpresaChange(cmbEmpresa);
    openDataSet();
}

void TfrmFormaMaestro::fillCompanies()
{
    auto *companies = findChild<SClientDataSet *>(QStringLiteral("QryGnUempr"));
    if (!companies)
        throw Exception(QStringLiteral("%1 lacks the company list QryGnUempr").arg(objectName()));
    companies->SetRemoteServer(DCOMCnction);
    companies->Close();
    companies->Open();
    CdsGnEmpre->Close();
    CdsGnEmpre->CreateDataSet();
    cmbEmpresa->ClearItems();
    for (companies->First(); !companies->Eof(); companies->Next()) {
        const int code = companies->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger();
        const QString initials =
            companies->FieldByName(QStringLiteral("INI_EMPR"))->AsString().trimmed();
        CdsGnEmpre->AppendRecord({code, initials});
        cmbEmpresa->AddItem(QStringLiteral("%1 - %2").arg(code).arg(initials),
                            QString::number(code));
    }
    CdsGnEmpre->First();
    if (cmbEmpresa->count() == 0)
        throw Exception(SuiteMessages::noCompanies(gStCodiUsua));
}

void TfrmFormaMaestro::selectStartCompany()
{
    const QString wanted = gStParEmp.trimmed();
    if (cmbEmpresa->SelectCodigo(wanted))
        return;
    // A batch run would print or picture another company than the one asked for: refused.
    if (!wanted.isEmpty() && Application().display() == TApplication::Display::Batch)
        throw Exception(QStringLiteral("El usuario %1 no tiene acceso a la empresa %2.")
                            .arg(gStCodiUsua, wanted));
    cmbEmpresa->setCurrentIndex(0);
    if (!wanted.isEmpty())
        ShowMessage(QStringLiteral("El usuario %1 no tiene acceso a la empresa %2; se abre la "
                                   "empresa %3.")
                        .arg(gStCodiUsua, wanted, cmbEmpresa->currentText()));
}

void TfrmFormaMaestro::cmbEmpresaChange(QObject *)
{
    const int company = cmbEmpresa->Codigo().toInt();
    Application().Tag = company;
    gStCodiEmpr = QString::number(company);
}

void TfrmFormaMaestro::companyChosen()
{
    TDataSet *dataSet = dtsFrm->DataSet();
    const bool open = dataSet && dataSet->Active();
    // An open record is saved under the company it was begun in; refused, it stays open there.
    if (open) {
        try {
            dataSet->CheckBrowseMode();
        } catch (...) {
            cmbEmpresa->SelectCodigo(QString::number(Application().Tag));
            throw;
        }
    }
    cmbEmpresaChange(cmbEmpresa);
    // The names beside each record belong to the current company: compute them again.
    if (open)
        dataSet->Recalculate();
}

void TfrmFormaMaestro::openDataSet()
{
    auto *dataSet = qobject_cast<TClientDataSet *>(dtsFrm->DataSet());
    if (!dataSet)
        return;
    ZDatasetLog1->DataSet = dataSet;
    bindApply(dataSet);
    // The host's launch condition, when it gave one, selects the records shown first; one that
    // the server refuses is shown, and the window opens on all the records instead.
    if (!gStParHpv.trimmed().isEmpty() && DBQbe1->Dataset() == dataSet) {
        try {
            DBQbe1->ZqueryCondicion(gStParHpv);
            return;
        } catch (const Exception &refused) {
            QString reason = refused.Message();
            if (!reason.endsWith(QLatin1Char('.')))
                reason += QLatin1Char('.');
            Application().ShowException(
                QStringLiteral("El servidor rechazó la condición de arranque «%1»: %2 Se muestran "
                               "todos los registros.")
                    .arg(gStParHpv.trimmed(), reason));
            dataSet->Close();
            dataSet->SetCommandText(DBQbe1->Statement());
        }
    }
    dataSet->Open();
}

// Every posted or deleted record goes to the server at once.
void TfrmFormaMaestro::bindApply(TClientDataSet *dataSet)
{
    const TDataSet::Event afterPost = dataSet->AfterPost;
    dataSet->AfterPost = [afterPost](TDataSet *set) {
        if (afterPost)
            afterPost(set);
        static_cast<TClientDataSet *>(set)->ApplyEachChange();
    };
    const TDataSet::Event afterDelete = dataSet->AfterDelete;
    dataSet->AfterDelete = [afterDelete](TDataSet *set) {
        if (afterDelete)
            afterDelete(set);
        static_cast<TClientDataSet *>(set)->ApplyEachChange();
    };
}

bool TfrmFormaMaestro::CloseQuery(bool canWait)
{
    TDataSet *dataSet = dtsFrm->DataSet();
    auto *client = qobject_cast<TClientDataSet *>(dataSet);
    const bool editing = dataSet && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
    // Changes posted while the server was out of reach wait in the log: they are an edit too.
    const bool unsent = client && client->ChangeCount() > 0;
    if (!editing && !unsent)
        return true;
    const QMessageBox::StandardButton answer =
        MessageDlg(QStringLiteral("¿Desea guardar los cambios?"), QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel && canWait)
        return false;
    if (answer == QMessageBox::Yes) {
        auto save = [&] {
            if (editing)
                dataSet->Post();
            else
                client->ApplyEachChange();
        };
        if (canWait) {
            save(); // a refusal is shown and the window stays open on the record as typed
            return true;
        }
        // An unload cannot wait for a correction: what the server refuses is given up.
        GuardEvent(this, save);
    }
    dataSet->Cancel();
    if (client)
        client->CancelUpdates();
    return true;
}

void TfrmFormaMaestro::CambiarAltura(int height)
{
    resize(width(), height);
}

void TfrmFormaMaestro::CambiarTamano(int width, int height)
{
    resize(width, height);
}
