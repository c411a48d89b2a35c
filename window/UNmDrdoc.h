#pragma once

#include "host/TarvelBase/Ugnnorma.h"

#include <QPointer>

#include <memory>

class QLabel;
class SClientDataSet;
class TDBEdit;
class TZInfoAyuda;
class TZNotas;
class TZPField;

namespace Ui {
class TFrmNmDrdoc;
}

// The teacher–category maintenance window.
class TFrmNmDrdoc : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmDrdoc(QWidget *parent = nullptr);
    ~TFrmNmDrdoc() override;

    void FormCreate(QObject *Sender) override;
    void cmbEmpresaChange(QObject *Sender) override;

    // The code of the logged-in user.
    QString CodiUsua() const;

    // The print and preview commands: the listing of the current company's records, shown in
    // the preview.
    void BtnReporteClick(QObject *Sender);
    // True while a listing is prepared or shown: no second one, no company switch, no unload.
    bool Printing() const { return m_printing; }
    // Page setup: the printer-setup dialog of the report form RptNmDrdoc; its outcome is not
    // used.
    void PrepararPgina1Click(QObject *Sender);
    // RptNmDrdoc.
    QString ReportFormName() const override;

    // The help lookups: each click builds its button's statement for the current company and
    // opens the lookup dialog, which writes the chosen row into QryNmDrdoc.
    void ZPFEmpleadoAssignSQL(QObject *Sender);
    void ZPFNmDcadoAssignSQL(QObject *Sender);
    void ZPFEmpleadoClick(QObject *Sender);
    void ZPFNmDcadoClick(QObject *Sender);

    // The strip's state while the application server cannot be reached.
    static constexpr const char16_t *kLostState = u"sin conexión con el servidor";

    // The window's own components.
    QLabel *LblNroCont;
    QLabel *LblCodEmpl;
    QLabel *LblCodCado;
    TDBEdit *DBENroCont;
    TDBEdit *DBECodEmpl;
    TDBEdit *DBEDtfNmbEmpleado;
    TDBEdit *DBEDtfApeEmpleado;
    TDBEdit *DBEDtfCodInte;
    TDBEdit *DBECodCado;
    TZNotas *ZNtsCodEmpl;
    TZPField *ZPFEmpleado;
    TZPField *ZPFNmDcado;
    SClientDataSet *qryError;
    SClientDataSet *QryGnUempr;
    TZInfoAyuda *ZInfoAyuda1;

protected:
    bool CloseQuery(bool canWait) override;

private:
    void applyInheritedSettings();
    void bindPrintCommands();
    void refuseWhilePrinting(const QString &action) const;
    void setPrintCommandsEnabled(bool enabled);
    void bindLookups();
    void bindConnectionState();
    SClientDataSet *serverDataSet(const QString &name, const QString &provider);

    std::unique_ptr<Ui::TFrmNmDrdoc> fields;
    bool m_printing = false;
};

QPointer<TFrmNmDrdoc> &FrmNmDrdoc();
