#pragma once

#include "platform/app/Application.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SClientDataSet;
class SDCOMConnection;
class TDataSet;
class TDataSource;
class TField;
class TTarvelDBgrid;
class TZNavegador;
class TZPField;
class TZSDBQbe;
class TZsCmbCodigo;

namespace Ui {
class TCaptura;
}

// The module's lookup dialog: runs a help-lookup button's statement on the server, lists the
// rows under the button's titles, narrows them by query by example, finds a row by incremental
// search or by value, and on acceptance writes the chosen row into the button's dataset and
// hands the values back to the button.
class TCaptura : public QDialog, public TCreatedObject
{
    Q_OBJECT
public:
    explicit TCaptura(QWidget *parent = nullptr);
    ~TCaptura() override;

    // Fills the dialog, runs it modally and empties it; true when a row was accepted. Valores
    // gets the collected values when there are any.
    bool EjecutarCaptura(SDCOMConnection *Connection, TDataSet *DataSet, const QStringList &SQL,
                         const QStringList &Variables, const QStringList &Destino,
                         QStringList &Valores, const QStringList &Titulos, const QString &Titulo);

    // Handlers, by component and event.
    void FormShow(QObject *Sender);
    void CdsTmpAfterOpen(TDataSet *DataSet);
    void Datos1DataChange(QObject *Sender, TField *Field);
    void BitBtnAceptarClick(QObject *Sender);
    void DBGrid1DblClick(QObject *Sender);
    void CmbCamposClick(QObject *Sender);
    void edtBusquedaKeyPress(QObject *Sender);
    void edtBusquedaChange(QObject *Sender);
    void SpeedButton1Click(QObject *Sender);

    // Components, by their names in the design.
    QLabel *Label3;
    TZsCmbCodigo *CmbCampos;
    QLabel *Label4;
    QLineEdit *edtBusqueda;
    QLabel *Label5;
    QLineEdit *edtValor;
    QToolButton *SpeedButton1;
    TTarvelDBgrid *DBGrid1;
    TZNavegador *ZNavegador1;
    QFrame *Panel2;
    QPushButton *BitBtnAceptar;
    QPushButton *BitBtn2;
    TZSDBQbe *ZSDBQbe1;
    QPushButton *BitBtn3;
    QFrame *sistemas;
    QLabel *ImgTarvel;
    QLabel *Label1;
    QLabel *LblVersion;
    QLabel *LblNmVersion;
    TDataSource *Datos1;
    SClientDataSet *CdsTmp;

    // The state of the current opening.
    QStringList FVariables;
    QStringList FValores;
    QStringList FDestino;
    QPointer<TDataSet> FDataSet;
    bool FBoAbrir = true; // true: opens with all rows; false: on the query-by-example criteria

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DoCreate() override {}
    void buildComponents();
    void bindHandlers();
    // Each column as wide as its title and its widest value; the grid keeps its size and
    // scrolls sideways when they do not fit. From row 0: measured anew over every row; from a
    // later row: widened for the rows given.
    void fitColumns(int firstRow = 0, int lastRow = -1);
    void acceptAndEnd();
    // Steps of the accept: false when a message stopped the copying.
    bool copyLine(int line);
    void keepLookUpResult();
    TField *queryColumn(const QString &normalisedName) const;
    void writeDestination(int line);

    std::unique_ptr<Ui::TCaptura> ui;
};

QPointer<TCaptura> &Captura();

// The one way a help-lookup button opens the dialog; true when the user accepted a row.
bool AbrirCaptura(TZPField *Button);

// The unit's state, shared by the routines and handlers above during one opening.
QPointer<TZPField> &gBtnActual();
const QStringList *&gSlTitulos();
bool &gBoDobleClick();
QString &gStUltimaBusqueda();
