#include "host/TarvelBase/Ugnnorma.h"

#include "ui_Ugnnorma.h"

#include "platform/app/Exception.h"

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
    ui->setupUi(this);
}

TfrmFormaMaestro::~TfrmFormaMaestro() = default;

void TfrmFormaMaestro::FormCreate(QObject *)
{
    // The login that the load stored.
    if (gStParUsu.trimmed().isEmpty())
        throw Exception(QStringLiteral("No se indicó el usuario para ingresar al sistema."));
}

void TfrmFormaMaestro::cmbEmpresaChange(QObject *) {}

void TfrmFormaMaestro::CambiarAltura(int height)
{
    resize(width(), height);
}

void TfrmFormaMaestro::CambiarTamano(int width, int height)
{
    resize(width, height);
}
