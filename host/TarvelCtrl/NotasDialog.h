#pragma once

#include "TarvelCtrlExport.h"

#include <QDialog>

#include <memory>

class SClientDataSet;
class SDCOMConnection;

namespace Ui {
class TFrmNotas;
}

// The notes dialog: reads the note of one form, field and key value through the provider
// DtsPNotas and writes it back when the user saves.
class TARVEL_CTRL_EXPORT TFrmNotas : public QDialog
{
    Q_OBJECT
public:
    TFrmNotas(SDCOMConnection *connection, QWidget *parent = nullptr);
    ~TFrmNotas() override;

    // Reads the note; raises what the server raises.
    // field names the note's column; label is what the clerk reads for it.
    void Abrir(const QString &title, const QString &form, const QString &field,
               const QString &label, const QString &keyValue, const QString &user);
    QString Nota() const;
    void SetNota(const QString &text);
    // Writes the note to the server; raises with the server's message when refused.
    void Guardar();

private:
    std::unique_ptr<Ui::TFrmNotas> ui;
    SClientDataSet *m_notes;
    QString m_user;
};
