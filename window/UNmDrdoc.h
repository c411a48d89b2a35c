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

private:
    void applyInheritedSettings();
    SClientDataSet *serverDataSet(const QString &name, const QString &provider);

    std::unique_ptr<Ui::TFrmNmDrdoc> fields;
};

QPointer<TFrmNmDrdoc> &FrmNmDrdoc();
