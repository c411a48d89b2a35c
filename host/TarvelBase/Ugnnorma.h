#pragma once

#include "TarvelBaseExport.h"

#include "platform/app/Forms.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// The framework's wide string: UTF-16 text, as every text of the suite.
using WideString = QString;

// Host globals. Written at load by the module's entry, read by the framework.
extern TARVEL_BASE_EXPORT QString gStParSrv;
extern TARVEL_BASE_EXPORT QString gStParUsu;
extern TARVEL_BASE_EXPORT QString gStParPas;
extern TARVEL_BASE_EXPORT QString gStParEmp;
extern TARVEL_BASE_EXPORT QString gStParHpv;
extern TARVEL_BASE_EXPORT QString gStAliasCnx;
extern TARVEL_BASE_EXPORT QString gStProtocolo;
extern TARVEL_BASE_EXPORT QString gStServerGUID;
extern TARVEL_BASE_EXPORT QString gStServerName;
extern TARVEL_BASE_EXPORT QString gStServerGUIDNet;
extern TARVEL_BASE_EXPORT QString gStServerNameNet;
extern TARVEL_BASE_EXPORT QString gStPublicKeyToken;
extern TARVEL_BASE_EXPORT QString gStVersionCliente;
extern TARVEL_BASE_EXPORT QString gStFechaCliente;
// Created by the launch-filter parser: one entry per word or quoted phrase.
extern TARVEL_BASE_EXPORT QStringList gSlParams;

// Written by a window before the master form's creation.
extern TARVEL_BASE_EXPORT WideString gStNombProg;
extern TARVEL_BASE_EXPORT QString gStCampoLlave;
extern TARVEL_BASE_EXPORT quint8 gByParametro;

// Set by the framework once the user has logged in and chosen a company.
extern TARVEL_BASE_EXPORT QString gStCodiUsua;
extern TARVEL_BASE_EXPORT QString gStTipoUsuario;
extern TARVEL_BASE_EXPORT QString gStPassUsua;
extern TARVEL_BASE_EXPORT QString gStCodiEmpr;

namespace Ui {
class TfrmFormaMaestro;
}

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class SClientDataSet;
class SDCOMConnection;
class TClientDataSet;
class TDataSet;
class TDataSource;
class TTarvelDBgrid;
class TZDatasetLog;
class TZNavegador;
class TZNotas;
class TZSDBQbe;
class TZsCmbCodigo;

// The suite's master maintenance form, base of every maintenance window: the grid, the record
// box, the navigator, the company selector and the connection to the application server.
class TARVEL_BASE_EXPORT TfrmFormaMaestro : public TForm
{
    Q_OBJECT
public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;

    // Connects, logs in with the host's user and password, fills the company list, makes the
    // host's company current and opens the window's dataset. A refused login raises.
    void FormCreate(QObject *Sender) override;
    // Makes the selected company the current one.
    virtual void cmbEmpresaChange(QObject *Sender);

    // Fit the window to the host's frame. CambiarTamano takes the width first, then the height.
    void CambiarAltura(int height);
    void CambiarTamano(int width, int height);

    // The object name of the banded report form that the print command can print instead of
    // the listing (tarvel --print-report); empty when the window has none.
    virtual QString ReportFormName() const { return {}; }

    // Components, by the names the suite's windows use.
    QFrame *PnlFrmPrncpal;
    QFrame *Panel2;
    QScrollArea *ScBFrm;
    TTarvelDBgrid *DBGFrm;
    TZNavegador *ZNvgdrFrm;
    TZSDBQbe *DBQbe1;
    TZNotas *NotasTarvel;
    QToolButton *spbReporte;
    QToolButton *spbPreview;
    QMenu *Archivo1;
    QAction *Imprimir1;
    QAction *Imprimir3;
    QAction *PrepararPgina1;
    TZsCmbCodigo *cmbEmpresa;
    QLabel *ImgTarvel;
    SDCOMConnection *DCOMCnction;
    TDataSource *dtsFrm;
    TClientDataSet *CdsGnEmpre;
    TZDatasetLog *ZDatasetLog1;

protected:
    // An edit in progress is saved or given up first, as the clerk answers.
    bool CloseQuery(bool canWait) override;

    std::unique_ptr<Ui::TfrmFormaMaestro> ui;

private:
    void fillCompanies();
    void selectStartCompany();
    void openDataSet();
    void bindApply(TClientDataSet *dataSet);
    void companyChosen();
};
