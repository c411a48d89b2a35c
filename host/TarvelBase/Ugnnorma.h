#pragma once

#include "platform/app/Forms.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// The framework's wide string: UTF-16 text, as every text of the suite.
using WideString = QString;

// Host globals. Written at load by the module's entry, read by the framework.
extern QString gStParSrv;
extern QString gStParUsu;
extern QString gStParPas;
extern QString gStParEmp;
extern QString gStParHpv;
extern QString gStAliasCnx;
extern QString gStProtocolo;
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;
extern QString gStVersionCliente;
extern QString gStFechaCliente;
// Created by the launch-filter parser: one entry per word or quoted phrase.
extern QStringList gSlParams;

// Written by a window before the master form's creation.
extern WideString gStNombProg;
extern QString gStCampoLlave;
extern quint8 gByParametro;

// Set by the framework once the user has logged in and chosen a company.
extern QString gStCodiUsua;
extern QString gStTipoUsuario;
extern QString gStPassUsua;
extern QString gStCodiEmpr;

namespace Ui {
class TfrmFormaMaestro;
}

// The suite's master maintenance form, base of every maintenance window.
class TfrmFormaMaestro : public TForm
{
    Q_OBJECT
public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;

    void FormCreate(QObject *Sender) override;
    virtual void cmbEmpresaChange(QObject *Sender);

    // Fit the window to the host's frame. CambiarTamano takes the width first, then the height.
    void CambiarAltura(int height);
    void CambiarTamano(int width, int height);

protected:
    std::unique_ptr<Ui::TfrmFormaMaestro> ui;
};
