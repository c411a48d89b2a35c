#pragma once

#include "TarvelCtrlExport.h"

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <functional>

class QObject;
class SDCOMConnection;
class TDataSet;

// The help-lookup button: its properties say what the lookup dialog lists and where the chosen
// values go; the dialog reads and writes them. The stored settings are properties, so that a
// form's design sets them by name.
class TARVEL_CTRL_EXPORT TZPField : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QStringList SQL MEMBER SQL)
    Q_PROPERTY(QString Titulo MEMBER Titulo)
    Q_PROPERTY(QStringList Titulos MEMBER Titulos)
    Q_PROPERTY(QStringList Variables MEMBER Variables)
    Q_PROPERTY(QStringList Destino MEMBER Destino)
    Q_PROPERTY(QString LookUpField MEMBER LookUpField)
    Q_PROPERTY(QString DataBaseName MEMBER DataBaseName)
public:
    explicit TZPField(QWidget *parent = nullptr);
    ~TZPField() override;

    int Tag = 0; // 0: the dialog opens with all rows; otherwise on the query-by-example criteria
    // The connection of the dialog's lookup dataset; empty: the owning form's (Connection()).
    QPointer<SDCOMConnection> RemoteServer;
    QStringList SQL;            // the lookup statement, filled by the AssignSQL handler
    QPointer<TDataSet> DataSet; // receives the chosen values; may be absent
    QString Titulo;             // the dialog's caption
    QStringList Titulos;        // one column title per column of the statement
    QStringList Variables;      // the result columns
    QStringList Destino;        // the destination field of each result column
    QStringList Valores;        // out: the chosen values, as texts
    QString LookUpField;        // a column whose chosen value is also kept in LookUpResult
    QString LookUpResult;       // out
    QString DataBaseName = QStringLiteral("DBTarvel"); // stored, never read

    // RemoteServer when set, otherwise the connection of the nearest form that contains the
    // button and has one (a maintenance window's DCOMCnction); null when there is none.
    SDCOMConnection *Connection() const;

    // Fills SQL for the moment of use; the owner sets it. The button never raises it by itself:
    // the owner's click handler runs it before opening the dialog.
    std::function<void(QObject *Sender)> OnAssignSQL;
    void AssignSQL(QObject *Sender);
    // The button's click, run inside the event guard.
    std::function<void(QObject *Sender)> OnClick;
};
