#pragma once

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <functional>

class SDCOMConnection;
class TDataSet;

// The help-lookup button: its properties say what the lookup dialog lists and where the chosen
// values go; the dialog reads and writes them.
class TZPField : public QToolButton
{
    Q_OBJECT
public:
    explicit TZPField(QWidget *parent = nullptr);
    ~TZPField() override;

    int Tag = 0; // 0: the dialog opens with all rows
    QPointer<SDCOMConnection> RemoteServer;
    QStringList SQL;
    QPointer<TDataSet> DataSet;
    QString Titulo;
    QStringList Titulos;
    QStringList Variables;
    QStringList Destino;
    QStringList Valores;
    QString LookUpField;
    QString LookUpResult;
    QString DataBaseName = QStringLiteral("DBTarvel");

    // Raised before the dialog opens, so that the owner fills SQL for the current company.
    std::function<void(TZPField *)> OnAssignSQL;
    // The button's click, run inside the event guard.
    std::function<void(TZPField *)> OnClick;
};
