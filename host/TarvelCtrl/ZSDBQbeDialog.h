#pragma once

#include "TarvelCtrlExport.h"

#include "host/TarvelCtrl/QbeCriteria.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;

namespace Ui {
class TZSDBQbeDialog;
}

// The criteria dialog of the query-by-example button: one row per column with an operator and a
// value. Aceptar and Limpiar run the owner's action; when it raises, its message is shown and
// the dialog stays open.
class TARVEL_CTRL_EXPORT TZSDBQbeDialog : public QDialog
{
    Q_OBJECT
public:
    enum TResultado { Cancelado, Aceptado, Limpiado };

    explicit TZSDBQbeDialog(const QList<TQbeCampo> &campos, QWidget *parent = nullptr);
    ~TZSDBQbeDialog() override;

    // One per row, in row order, given or not.
    QList<TQbeCriterio> Criterios() const;
    void SetCriterios(const QList<TQbeCriterio> &criterios);

    std::function<void(const QList<TQbeCriterio> &)> OnAceptar;
    std::function<void()> OnLimpiar;

    TResultado Resultado() const { return m_resultado; }

private:
    struct Fila
    {
        TQbeCampo campo;
        QComboBox *operador;
        QLineEdit *valor;
    };
    void addRow(const TQbeCampo &campo);
    void finish(TResultado resultado, const std::function<void()> &action);

    std::unique_ptr<Ui::TZSDBQbeDialog> ui;
    QList<Fila> m_filas;
    TResultado m_resultado = Cancelado;
};
