#include "window/UNmDrdoc.h"

TFrmNmDrdoc::TFrmNmDrdoc(QWidget *parent)
    : TfrmFormaMaestro(parent)
{
    setObjectName(QStringLiteral("FrmNmDrdoc"));
    setWindowTitle(QStringLiteral(
        "GESTION ADMON. DE REC. HUMANOS - Nómina - Relación Docente/Categoría"));
    setGeometry(48, 210, 866, 305);
}

TFrmNmDrdoc::~TFrmNmDrdoc() = default;

void TFrmNmDrdoc::FormCreate(QObject *Sender)
{
    gStNombProg = QStringLiteral("ZNmDrdoc");
    gStCampoLlave = QStringLiteral("COD_EMPL");
    gByParametro = 3;
    TfrmFormaMaestro::FormCreate(Sender);
}

QString TFrmNmDrdoc::CodiUsua() const
{
    return gStCodiUsua;
}

QPointer<TFrmNmDrdoc> &FrmNmDrdoc()
{
    static auto *reference = new QPointer<TFrmNmDrdoc>();
    return *reference;
}
