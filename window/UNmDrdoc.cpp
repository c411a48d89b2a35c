#include "window/UNmDrdoc.h"

#include "ui_UNmDrdoc.h"

#include "data/DNmDrdoc.h"
#include "data/ServerIdentity.h"
#include "host/TarvelCtrl/PendingChanges.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZInfoAyuda.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "host/TarvelCtrl/ZNotas.h"
#include "host/TarvelCtrl/ZPField.h"
#include "host/TarvelCtrl/ZSDBQbe.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "lookup/DLLUFORM.h"
#include "platform/app/EventGuard.h"
#include "platform/app/Exception.h"
#include "platform/automation/CommaText.h"
#include "platform/data/DataSource.h"
#include "platform/report/PrinterSetupDialog.h"
#include "platform/ui/DBEdit.h"
#include "reports/RNmDrdoc.h"
#include "window/ListingStatement.h"

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

TFrmNmDrdoc::TFrmNmDrdoc(QWidget *parent)
    : TfrmFormaMaestro(parent)
    , fields(std::make_unique<Ui::TFrmNmDrdoc>())
{
    setObjectName(QStringLiteral("FrmNmDrdoc"));
    // The window's own panels go into the inherited record box.
    auto *panels = new QWidget;
    fields->setupUi(panels);
    ScBFrm->setWidget(panels);

    LblNroCont = fields->LblNroCont;
    LblCodEmpl = fields->LblCodEmpl;
    LblCodCado = fields->LblCodCado;
    DBENroCont = fields->DBENroCont;
    DBECodEmpl = fields->DBECodEmpl;
    DBEDtfNmbEmpleado = fields->DBEDtfNmbEmpleado;
    DBEDtfApeEmpleado = fields->DBEDtfApeEmpleado;
    DBEDtfCodInte = fields->DBEDtfCodInte;
    DBECodCado = fields->DBECodCado;
    ZNtsCodEmpl = fields->ZNtsCodEmpl;
    ZPFEmpleado = fields->ZPFEmpleado;
    ZPFNmDcado = fields->ZPFNmDcado;
    for (TDBEdit *edit : panels->findChildren<TDBEdit *>())
        edit->SetDataSource(dtsFrm);
    FitLabelsToCaptions(panels);

    qryError = serverDataSet(QStringLiteral("qryError"), QStringLiteral("DtsPError"));
    QryGnUempr = serverDataSet(QStringLiteral("QryGnUempr"), QStringLiteral("DtsPGnUempr"));
    ZInfoAyuda1 = new TZInfoAyuda(this);
    ZInfoAyuda1->setObjectName(QStringLiteral("ZInfoAyuda1"));
    ZInfoAyuda1->DataSource = dtsFrm;
    Application().RequestLink(ZNtsCodEmpl, QStringLiteral("DtmNmDrdoc.QryNmDrdoc"),
                              [notes = QPointer<TZNotas>(ZNtsCodEmpl)](QObject *dataSet) {
                                  if (notes)
                                      notes->DataSet = qobject_cast<TDataSet *>(dataSet);
                              });
    applyInheritedSettings();
    bindPrintCommands();
    bindLookups();
    bindConnectionState();
}

// Defined here because the header only forward-declares Ui::TFrmNmDrdoc, and unique_ptr needs the
// complete type to delete it.
TFrmNmDrdoc::~TFrmNmDrdoc() = default;

// The window is the dataset's parent and frees it, so callers keep a plain pointer.
SClientDataSet *TFrmNmDrdoc::serverDataSet(const QString &name, const QString &provider)
{
    auto *dataSet = new SClientDataSet(this);
    dataSet->setObjectName(name);
    dataSet->SetProviderName(provider);
    dataSet->SetRemoteServer(DCOMCnction);
    dataSet->SetCompany(0);
    dataSet->SetSAuditFields(false);
    return dataSet;
}

// The lost server is said once; until it answers again the strip under the rows says so.
void TFrmNmDrdoc::bindConnectionState()
{
    connect(DCOMCnction, &SDCOMConnection::LostChanged, DBGFrm, [grid = DBGFrm](bool lost) {
        grid->SetStateText(lost ? QString::fromUtf16(kLostState) : QString());
    });
}

void TFrmNmDrdoc::applyInheritedSettings()
{
    setWindowTitle(
        QStringLiteral("GESTION ADMON. DE REC. HUMANOS - Nómina - Relación Docente/Categoría"));
    setGeometry(48, 210, 866, 305);
    // The design's size is the least the window takes; a taller frame gives its extra height to
    // the grid, below the record box.
    setMinimumSize(866, 305);
    PnlFrmPrncpal->setMinimumHeight(220);
    Panel2->setMinimumHeight(218);
    ImgTarvel->setFixedHeight(61);
    // The order here is the order of the grid's columns, and code that reads cells by column
    // number depends on it.
    DBGFrm->SetColumns({{QStringLiteral("COD_EMPL")},
                        {QStringLiteral("DtfNmbEmpleado")},
                        {QStringLiteral("DtfApeEmpleado")},
                        {QStringLiteral("NRO_CONT")},
                        {QStringLiteral("DtfCodInte")},
                        {QStringLiteral("COD_CADO")}});
    DBQbe1->SQLUpperCase = true;
    NotasTarvel->setTituloForma(QStringLiteral("RELACION DOCENTE CATEGORÍA"));
    NotasTarvel->setForma(QStringLiteral("FrmNmDrdoc"));
    ZNvgdrFrm->SetHints({});
    DCOMCnction->SetServerGUID(QString::fromUtf16(ServerIdentity::kServerGUID));
    DCOMCnction->SetServerName(QString::fromUtf16(ServerIdentity::kServerName));
}

// The dataset and the gSt and gBy values are set before the inherited FormCreate so that it runs
// with them in place. The notes button takes the user code only after that call.
void TFrmNmDrdoc::FormCreate(QObject *Sender)
{
    SClientDataSet *relation = DtmNmDrdoc()->QryNmDrdoc;
    dtsFrm->SetDataSet(relation);
    DBQbe1->SetDataset(relation);
    gStNombProg = QStringLiteral("ZNmDrdoc");
    gStCampoLlave = QStringLiteral("COD_EMPL");
    gByParametro = 3;
    TfrmFormaMaestro::FormCreate(Sender);
    ZNtsCodEmpl->CodiUsua = CodiUsua();
}

void TFrmNmDrdoc::cmbEmpresaChange(QObject *Sender)
{
    if (m_printing) {
        // The combo box already shows the new choice when this handler runs, so it is put back to
        // the company in force before the refusal throws.
        cmbEmpresa->SelectCodigo(QString::number(Application().Tag));
        refuseWhilePrinting(QStringLiteral("cambiar de empresa"));
    }
    TfrmFormaMaestro::cmbEmpresaChange(Sender);

    SClientDataSet *header = DtmNmDrdoc()->QryGnEmpre;
    // The header query is closed and opened again so that its rows come from the new parameter
    // value.
    header->Close();
    header->ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(Application().Tag);
    header->Open();

    // The list has one element: a single string holding three quoted names separated by commas,
    // not three elements.
    const QVariantList programs{QStringLiteral("\"ZNmContr\",\"ZBiEmple\",\"ZNmDcado\"")};
    const QString login = gStCodiUsua + QLatin1Char(' ') + gStPassUsua + QLatin1Char(' ') +
                          gStCodiEmpr + gStTipoUsuario;
    // Positions matter: after the call, 2 and 3 are read back as user type and user code, and 4,
    // sent empty, holds the answer.
    QVariantList arguments{QVariant(programs), login, gStTipoUsuario, gStCodiUsua, QVariant()};
    DCOMCnction->AppServer().Call(QStringLiteral("BuscarPathProgramaArreglo"), arguments);
    gStTipoUsuario = arguments[2].toString();
    gStCodiUsua = arguments[3].toString();

    const QVariant answer = arguments[4];
    if (answer.typeId() != QMetaType::QVariantList || answer.toList().isEmpty())
        throw Exception(QStringLiteral("BuscarPathProgramaArreglo did not answer an array"));
    // Only the first element of the answer is used. It is comma text, so "A","B","C" becomes three
    // entries in information.
    const std::string links = answer.toList().first().toString().toStdString();
    QVariantList information;
    for (const std::string &link : automation::readCommaText(links))
        information.append(QString::fromStdString(link));

    // The labels follow the order of the programs requested above: contract, employee, category.
    // Keep both lists in step when adding one.
    ZInfoAyuda1->AsignarEventosMouseDown({LblNroCont, LblCodEmpl, LblCodCado}, information);
    // A contract is looked up by its number together with the employee code; the other two labels
    // need one field each.
    ZInfoAyuda1->CrearLlavesInformacion(QStringLiteral("NRO_CONT;COD_EMPL"),
                                        QStringLiteral("NRO_CONT;COD_EMPL"), LblNroCont);
    ZInfoAyuda1->CrearLlavesInformacion(QStringLiteral("COD_EMPL"), QStringLiteral("COD_EMPL"),
                                        LblCodEmpl);
    ZInfoAyuda1->CrearLlavesInformacion(QStringLiteral("COD_CADO"), QStringLiteral("COD_CADO"),
                                        LblCodCado);
}

QString TFrmNmDrdoc::CodiUsua() const
{
    return gStCodiUsua;
}

// Print and preview, from buttons or menus, all end in BtnReporteClick, which ignores its sender.
// Each lambda copies its own pointer because the loop variable is gone when the signal fires.
void TFrmNmDrdoc::bindPrintCommands()
{
    for (QToolButton *button : {spbReporte, spbPreview})
        Connect(button, &QToolButton::clicked, this, [this, button] { BtnReporteClick(button); });
    for (QAction *item : {Imprimir3, Imprimir1})
        Connect(item, &QAction::triggered, this, [this, item] { BtnReporteClick(item); });
    Connect(PrepararPgina1, &QAction::triggered, this,
            [this] { PrepararPgina1Click(PrepararPgina1); });
}

void TFrmNmDrdoc::PrepararPgina1Click(QObject *)
{
    RptNmDrdoc()->PrinterSetupDialog1->Execute();
}

// Always throws, so callers need no return after it. With "cambiar de empresa" the clerk reads "No
// se puede cambiar de empresa mientras se prepara o se muestra el listado."
void TFrmNmDrdoc::refuseWhilePrinting(const QString &action) const
{
    throw Exception(
        QStringLiteral("No se puede %1 mientras se prepara o se muestra el listado.").arg(action));
}

QString TFrmNmDrdoc::ReportFormName() const
{
    return RptNmDrdoc() ? RptNmDrdoc()->objectName() : QString();
}

void TFrmNmDrdoc::BtnReporteClick(QObject *)
{
    if (m_printing)
        refuseWhilePrinting(QStringLiteral("empezar otro listado"));
    SClientDataSet *relation = DtmNmDrdoc()->QryNmDrdoc;
    SaveBeforeReading(relation);
    // The selection is read before SetSQL replaces it, since the listing's statement is built from
    // it.
    const QString saved = relation->CommandText();
    relation->Close();
    if (ListingStatement::Orders(saved))
        throw Exception(QStringLiteral("No es  Necesario Ordenar la Selección."));
    // For company 7, a selection ending in WHERE COD_CADO = 1 OR COD_CADO = 2 becomes WHERE
    // (COD_CADO = 1 OR COD_CADO = 2), then AND NM_DRDOC.COD_EMPR = 7, then the ordering line.
    relation->SetSQL(ListingStatement::For(saved, Application().Tag));

    // Set only once the statement is in place, just before the try block; from there, success and
    // failure both go through restore, which clears it.
    m_printing = true;
    setPrintCommandsEnabled(false);
    // The window goes back to every record, whether the listing was shown or not.
    auto restore = [this, relation] {
        // The flag and the commands are released before the dataset is touched, so a failed
        // reopening does not leave the window locked.
        m_printing = false;
        setPrintCommandsEnabled(true);
        relation->Close();
        relation->SetSQL({QString::fromUtf16(ListingStatement::kPlain)});
        relation->Open();
    };
    try {
        relation->Open();
        DtmNmDrdoc()->ShowListing();
    } catch (...) {
        // The first failure is kept here because restore may raise another one, and the listing's
        // own error must still reach the clerk.
        const std::exception_ptr failure = std::current_exception();
        try {
            restore();
        } catch (const EConnectionLost &) {
            // The server is gone: the failure that stopped the listing already says so.
        } catch (...) {
            // The clerk learns first why the listing stopped, then why the records are not back.
            throw Exception(exceptionMessage(failure) + QLatin1Char('\n') +
                            exceptionMessage(std::current_exception()));
        }
        // Reached when the records came back or the connection was lost; in both cases the
        // original exception continues with its type intact.
        std::rethrow_exception(failure);
    }
    // Stands outside the try block, so an error while reopening after a good listing goes straight
    // to the caller and restore is not run twice.
    restore();
}

// The company combo is switched along with the print commands, because changing company would
// change Application().Tag under the listing. Handlers still test m_printing for calls that arrive
// another way.
void TFrmNmDrdoc::setPrintCommandsEnabled(bool enabled)
{
    spbReporte->setEnabled(enabled);
    spbPreview->setEnabled(enabled);
    Imprimir1->setEnabled(enabled);
    Imprimir3->setEnabled(enabled);
    cmbEmpresa->setEnabled(enabled);
}

bool TFrmNmDrdoc::CloseQuery(bool canWait)
{
    // Only a close that can wait is refused; with canWait false the inherited check decides, even
    // during a listing.
    if (m_printing && canWait)
        return false;
    return TfrmFormaMaestro::CloseQuery(canWait);
}

void TFrmNmDrdoc::bindLookups()
{
    ZPFEmpleado->OnAssignSQL = [this](QObject *Sender) {
        ZPFEmpleadoAssignSQL(Sender);
    };
    ZPFNmDcado->OnAssignSQL = [this](QObject *Sender) {
        ZPFNmDcadoAssignSQL(Sender);
    };
    ZPFEmpleado->OnClick = [this](QObject *Sender) {
        ZPFEmpleadoClick(Sender);
    };
    ZPFNmDcado->OnClick = [this](QObject *Sender) {
        ZPFNmDcadoClick(Sender);
    };
    // The inner button is a QPointer that hides the loop variable, so a lookup button destroyed
    // early is skipped.
    for (TZPField *button : {ZPFEmpleado, ZPFNmDcado}) {
        Application().RequestLink(button, QStringLiteral("DtmNmDrdoc.QryNmDrdoc"),
                                  [button = QPointer<TZPField>(button)](QObject *dataSet) {
                                      if (button)
                                          button->DataSet = qobject_cast<TDataSet *>(dataSet);
                                  });
    }
}

// The join gives one row per contract: an employee with two contracts appears twice, and one
// without contracts does not appear. The list is cleared and rebuilt on each call, so it follows
// the current company.
void TFrmNmDrdoc::ZPFEmpleadoAssignSQL(QObject *)
{
    QStringList &sql = ZPFEmpleado->SQL;
    sql.clear();
    sql << QStringLiteral("select a.cod_empl, a.nom_empl, a.ape_empl, b.nro_cont,  a.cod_inte")
        << QStringLiteral("from bi_emple a,nm_contr b ")
        << QStringLiteral("where a.cod_empr = b.cod_empr and ")
        << QStringLiteral("      a.cod_empl = b.cod_empl and ")
        << QStringLiteral("      a.cod_empr =") + QString::number(Application().Tag);
}

void TFrmNmDrdoc::ZPFNmDcadoAssignSQL(QObject *)
{
    QStringList &sql = ZPFNmDcado->SQL;
    sql.clear();
    sql << QStringLiteral("SELECT COD_CADO, VAL_CADO") << QStringLiteral("FROM NM_DCADO")
        << QStringLiteral("WHERE COD_EMPR =") + QString::number(Application().Tag);
}

void TFrmNmDrdoc::ZPFEmpleadoClick(QObject *Sender)
{
    ZPFEmpleadoAssignSQL(Sender);
    AbrirCaptura(ZPFEmpleado);
}

void TFrmNmDrdoc::ZPFNmDcadoClick(QObject *Sender)
{
    ZPFNmDcadoAssignSQL(Sender);
    AbrirCaptura(ZPFNmDcado);
}

QPointer<TFrmNmDrdoc> &FrmNmDrdoc()
{
    // The pointer object is never deleted, so it stays usable while other statics are destroyed at
    // exit. The QPointer itself turns null when the window is destroyed.
    static auto *reference = new QPointer<TFrmNmDrdoc>();
    return *reference;
}
