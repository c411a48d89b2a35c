/*
 * Lets the clerk fill in one operator and value per column and hands the result to the owner's
 * callbacks. The constructor builds the rows into m_filas, which Criterios and SetCriterios then
 * walk to read and fill the widgets. Both action buttons go through finish, which closes the
 * dialog only when the callback returns normally.
 */
#include "host/TarvelCtrl/ZSDBQbeDialog.h"

#include "platform/app/Exception.h"
#include "platform/app/MessageDlg.h"

#include "ui_ZSDBQbeDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TZSDBQbeDialog::TZSDBQbeDialog(const QList<TQbeCampo> &campos, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TZSDBQbeDialog>())
{
    ui->setupUi(this);
    for (const TQbeCampo &campo : campos)
        addRow(campo);
    // The row after the last one takes the spare height, which keeps the criteria together at the
    // top.
    ui->GrdCriterios->setRowStretch(ui->GrdCriterios->rowCount(), 1);
    // Plain connections: each action catches what it raises and keeps the dialog open.
    connect(ui->BtnAceptar, &QPushButton::clicked, this, [this] {
        finish(Aceptado, [this] {
            if (OnAceptar)
                OnAceptar(Criterios());
        });
    });
    connect(ui->BtnLimpiar, &QPushButton::clicked, this, [this] {
        finish(Limpiado, [this] {
            if (OnLimpiar)
                OnLimpiar();
        });
    });
    connect(ui->BtnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    if (!m_filas.isEmpty())
        m_filas.first().valor->setFocus();
}

TZSDBQbeDialog::~TZSDBQbeDialog() = default;

void TZSDBQbeDialog::addRow(const TQbeCampo &campo)
{
    const int row = ui->GrdCriterios->rowCount();
    auto *label = new QLabel(campo.label, ui->PnlCriterios);
    auto *operador = new QComboBox(ui->PnlCriterios);
    operador->setObjectName(QStringLiteral("Operador_") + campo.fieldName);
    // The operator travels as item data, so Criterios and SetCriterios depend on neither its text
    // nor its position in the list.
    for (const TQbeOperador each : QbeOperadores(campo.type))
        operador->addItem(QbeOperadorTexto(each), int(each));
    auto *valor = new QLineEdit(ui->PnlCriterios);
    valor->setObjectName(QStringLiteral("Valor_") + campo.fieldName);
    label->setBuddy(valor);
    ui->GrdCriterios->addWidget(label, row, 0);
    ui->GrdCriterios->addWidget(operador, row, 1);
    ui->GrdCriterios->addWidget(valor, row, 2);
    m_filas.append({campo, operador, valor});
}

QList<TQbeCriterio> TZSDBQbeDialog::Criterios() const
{
    QList<TQbeCriterio> criterios;
    for (const Fila &fila : m_filas)
        criterios.append(
            {fila.campo, TQbeOperador(fila.operador->currentData().toInt()), fila.valor->text()});
    return criterios;
}

void TZSDBQbeDialog::SetCriterios(const QList<TQbeCriterio> &criterios)
{
    for (const Fila &fila : m_filas) {
        // Every row is reset first, so one without a matching criterion ends up blank on its first
        // operator. Matching is by field name; if a field occurs twice in the list, the last
        // criterion stays.
        fila.operador->setCurrentIndex(0);
        fila.valor->clear();
        for (const TQbeCriterio &criterio : criterios) {
            if (criterio.campo.fieldName != fila.campo.fieldName)
                continue;
            const int index = fila.operador->findData(int(criterio.operador));
            // findData gives -1 for an operator that this column does not offer; qMax turns that
            // into the first one.
            fila.operador->setCurrentIndex(qMax(index, 0));
            fila.valor->setText(criterio.valor);
        }
    }
}

void TZSDBQbeDialog::finish(TResultado resultado, const std::function<void()> &action)
{
    try {
        action();
    } catch (...) {
        MessageDlg(exceptionMessage(std::current_exception()), QMessageBox::Warning,
                   QMessageBox::Ok, QMessageBox::Ok);
        // Leaves before the result is set, so cancelling after a failed attempt still reports
        // Cancelado.
        return;
    }
    // Set before accept(), so the result is in place when exec() returns to the owner.
    m_resultado = resultado;
    accept();
}
