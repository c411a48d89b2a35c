#pragma once

#include "TarvelCtrlExport.h"

#include "host/TarvelCtrl/QbeCriteria.h"

#include <QPointer>
#include <QToolButton>

class TClientDataSet;

// The query-by-example button: it keeps the statement of the dataset it is bound to, and reopens
// the dataset with that statement plus a text: the clerk's criteria (its click), a condition of
// its owner (Zquery) or the host's launch condition (ZqueryCondicion).
class TARVEL_CTRL_EXPORT TZSDBQbe : public QToolButton
{
    Q_OBJECT
public:
    explicit TZSDBQbe(QWidget *parent = nullptr);
    ~TZSDBQbe() override;

    // Binds the dataset, keeps its command text as the statement of every query and sets Tag
    // from it.
    void SetDataset(TClientDataSet *dataSet);
    TClientDataSet *Dataset() const { return m_dataSet; }
    const QString &Statement() const { return m_statement; }

    // How criteria join the statement: 1 with " AND " (the statement has its own WHERE), 0 with
    // " WHERE ". SetDataset computes it; an owner may set it afterwards, and it stays so.
    int Tag = 0;
    // On: a local filter of the dataset stays in force over the rows that criteria read; off:
    // Aceptar and Limpiar turn it off, so that the rows shown are exactly the statement's.
    bool PermiteFiltro = true;
    // On: Aceptar and Limpiar reopen the dataset at once; off: they only set its command text
    // and leave it closed, for its owner to open.
    bool Refrescar = true;
    // On: text criteria compare upper-cased on both sides, accented letters included. Off: as
    // typed, except that SQLite's LIKE ("empieza por", "contiene") ignores the case of ASCII
    // letters where PostgreSQL's does not.
    bool SQLUpperCase = false;
    // How the clerk writes a date in the criteria; empty: the process's short date format.
    QString FormatoFecha;
    // On: the criteria dialog opens with the criteria of its last acceptance; off: empty.
    bool RecordarCriterios = false;

    // Forgets the criteria of the last acceptance unless keepCriteria; the statement and Tag stay.
    void Inicializar(bool keepCriteria);
    // Reopens the dataset on the statement with the text appended exactly as given
    // (" AND 1=0"); an empty text gives the bare statement.
    void Zquery(const QString &text);
    // A condition as the host's launch filter gives it ("AND COD_CADO = 3"): its leading AND
    // becomes the joiner that Tag says, and the rest is appended.
    void ZqueryCondicion(const QString &condition);

    // Runs the criteria dialog modally, as a click does; true when the clerk's Aceptar or
    // Limpiar reopened the dataset, false when the dialog was cancelled.
    bool Consultar();

    // The columns the criteria dialog offers: the dataset's visible data fields.
    QList<TQbeCampo> Campos() const;
    // The text that Aceptar appends to the statement for these criteria, joiner included;
    // empty when none is given. Raises for a value that does not fit its field.
    QString TextoCriterios(const QList<TQbeCriterio> &criterios) const;
    // Aceptar of the criteria dialog: saves the record being edited, then reopens the dataset on
    // the statement plus the criteria. A refusal raises; the dataset is then as it was, or, when
    // the server refused the statement, open again on its previous text.
    void AplicarCriterios(const QList<TQbeCriterio> &criterios);
    // Limpiar of the criteria dialog: the same on the bare statement.
    void Limpiar();
    // The criteria of the last acceptance, which the dialog shows again with RecordarCriterios.
    const QList<TQbeCriterio> &CriteriosRecordados() const { return m_criterios; }

private:
    QString joiner() const;
    QString dateFormat() const;
    void reopenWith(const QString &text);

    QPointer<TClientDataSet> m_dataSet;
    QString m_statement;
    QList<TQbeCriterio> m_criterios;
};
