#pragma once

#include "TarvelCtrlExport.h"

#include <QPointer>
#include <QString>
#include <QToolButton>

class SDCOMConnection;
class TDataSet;

// The notes button: opens the note kept on the server for a form, a field and the field's current
// value in the record (the whole form when no field is named), and saves what the user writes.
class TARVEL_CTRL_EXPORT TZNotas : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString TituloForma READ TituloForma WRITE setTituloForma)
    Q_PROPERTY(QString Forma READ Forma WRITE setForma)
    Q_PROPERTY(QString Campo READ Campo WRITE setCampo)
public:
    explicit TZNotas(QWidget *parent = nullptr);
    ~TZNotas() override;

    QPointer<TDataSet> DataSet;
    QPointer<SDCOMConnection> RemoteServer;
    // The user who writes the notes (a wide string, as the framework keeps it).
    QString CodiUsua;

    const QString &TituloForma() const { return m_tituloForma; }
    void setTituloForma(const QString &title) { m_tituloForma = title; }
    const QString &Forma() const { return m_forma; }
    void setForma(const QString &form) { m_forma = form; }
    const QString &Campo() const { return m_campo; }
    void setCampo(const QString &field) { m_campo = field; }

    // The value whose note the button opens: the field's current text, empty without a field.
    QString KeyValue() const;
    // The key field's display label, as the clerk knows it.
    QString KeyLabel() const;
    // Opens the notes dialog; raises when there is no connection or the server refuses.
    void ShowNotes();

private:
    QString m_tituloForma;
    QString m_forma;
    QString m_campo;
};
