#include "host/TarvelCtrl/ZSDBQbe.h"

#include "host/TarvelCtrl/PendingChanges.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SelectList.h"
#include "host/TarvelCtrl/ZSDBQbeDialog.h"
#include "platform/app/DateFormat.h"
#include "platform/app/EventGuard.h"
#include "platform/app/Exception.h"
#include "platform/data/Field.h"

#include <QRegularExpression>

namespace {

bool hasWhere(const QString &statement)
{
    // Finds the word anywhere in the text, so a WHERE inside a subquery counts too; an owner that
    // wants the other joiner sets Tag after SetDataset.
    static const QRegularExpression where(QStringLiteral("\\bWHERE\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return where.match(statement).hasMatch();
}

} // namespace

TZSDBQbe::TZSDBQbe(QWidget *parent)
    : QToolButton(parent)
{
    Connect(this, &QToolButton::clicked, this, [this] { Consultar(); });
}

TZSDBQbe::~TZSDBQbe() = default;

void TZSDBQbe::SetDataset(TClientDataSet *dataSet)
{
    m_dataSet = dataSet;
    m_statement = dataSet ? dataSet->CommandText() : QString();
    Tag = hasWhere(m_statement) ? 1 : 0;
    m_criterios.clear();
}

void TZSDBQbe::Inicializar(bool keepCriteria)
{
    if (!keepCriteria)
        m_criterios.clear();
}

QString TZSDBQbe::joiner() const
{
    return Tag == 1 ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
}

void TZSDBQbe::Zquery(const QString &text)
{
    // Without a dataset this does nothing, whereas reopenWith raises.
    if (!m_dataSet)
        return;
    m_dataSet->Close();
    m_dataSet->SetCommandText(m_statement + text);
    m_dataSet->Open();
}

void TZSDBQbe::ZqueryCondicion(const QString &condition)
{
    static const QRegularExpression leadingAnd(QStringLiteral("^\\s*AND\\b\\s*"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString rest = condition;
    // "AND COD_CADO = 3" becomes " WHERE COD_CADO = 3" with Tag 0 and keeps " AND " with Tag 1.
    // The word boundary leaves a name such as ANDEN whole, and a lone "AND" opens the bare
    // statement.
    rest.remove(leadingAnd);
    rest = rest.trimmed();
    Zquery(rest.isEmpty() ? QString() : joiner() + rest);
}

QString TZSDBQbe::dateFormat() const
{
    if (!FormatoFecha.trimmed().isEmpty())
        return FormatoFecha;
    return ShortDateFormatInForce();
}

QList<TQbeCampo> TZSDBQbe::Campos() const
{
    QList<TQbeCampo> campos;
    if (!m_dataSet)
        return campos;
    const auto *suite = qobject_cast<const SClientDataSet *>(m_dataSet.data());
    const QString mainTable = suite ? suite->SMainTable() : QString();
    for (const TField *field : m_dataSet->Fields()) {
        // Calculated and lookup fields are no columns of the statement.
        if (!field->Visible() || field->FieldKind() != fkData ||
            QbeOperadores(field->DataType()).isEmpty())
            continue;
        const int size = field->DataType() == ftString ? field->Size() : 0;
        campos.append({field->FieldName(),
                       SelectListColumn(m_statement, field->FieldName(), mainTable),
                       field->DisplayLabel(), field->DataType(), size});
    }
    return campos;
}

QString TZSDBQbe::TextoCriterios(const QList<TQbeCriterio> &criterios) const
{
    const QString conditions = QbeCondiciones(criterios, {SQLUpperCase, dateFormat()});
    return conditions.isEmpty() ? QString() : joiner() + conditions;
}

void TZSDBQbe::reopenWith(const QString &text)
{
    if (!m_dataSet)
        throw Exception(
            QStringLiteral("El botón de consulta %1 no tiene datos asociados.").arg(objectName()));
    // Nothing the clerk typed is lost: the edit is sent first, or the criteria wait.
    SaveBeforeReading(m_dataSet);
    // Both are read before Close, since the restoration below needs the old text and whether rows
    // were showing.
    const QString previous = m_dataSet->CommandText();
    const bool wasOpen = m_dataSet->Active();
    m_dataSet->Close();
    if (!PermiteFiltro)
        m_dataSet->SetFiltered(false);
    m_dataSet->SetCommandText(m_statement + text);
    // The dataset stays closed here, so an error in the new statement surfaces at the owner's
    // Open, with no restoration.
    if (!Refrescar)
        return;
    try {
        m_dataSet->Open();
    } catch (...) {
        // The server refused the statement: the rows of the previous one come back.
        m_dataSet->Close();
        m_dataSet->SetCommandText(previous);
        // A dataset that was closed before gets only its text back.
        if (wasOpen) {
            try {
                m_dataSet->Open();
            } catch (...) {
                // The refusal that follows is what the clerk reads; a second one would only
                // repeat that the server is out of reach.
            }
        }
        // Rethrows the first failure, even after the inner handler has swallowed a second one.
        throw;
    }
}

void TZSDBQbe::AplicarCriterios(const QList<TQbeCriterio> &criterios)
{
    // The text is built before the dataset is touched, so a value that does not fit its field
    // raises with the rows still open. The criteria are remembered only after reopenWith succeeds.
    reopenWith(TextoCriterios(criterios));
    m_criterios = criterios;
}

void TZSDBQbe::Limpiar()
{
    reopenWith(QString());
    m_criterios.clear();
}

bool TZSDBQbe::Consultar()
{
    if (!m_dataSet)
        return false;
    TZSDBQbeDialog dialog(Campos(), window());
    if (RecordarCriterios)
        dialog.SetCriterios(m_criterios);
    // Runs while exec() is still active, so what AplicarCriterios raises is caught by the dialog,
    // and the clerk can correct the criteria and try again.
    dialog.OnAceptar = [this](const QList<TQbeCriterio> &criterios) {
        AplicarCriterios(criterios);
    };
    dialog.OnLimpiar = [this] {
        Limpiar();
    };
    dialog.exec();
    return dialog.Resultado() != TZSDBQbeDialog::Cancelado;
}
