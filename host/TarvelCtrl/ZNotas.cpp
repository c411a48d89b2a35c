/*
 * Opens a modal notes dialog for the form, field and record value that the button's properties
 * give at the click. KeyValue and KeyLabel read the dataset anew on each call, so the note follows
 * the current record.
 */
#include "host/TarvelCtrl/ZNotas.h"

#include "host/TarvelCtrl/NotasDialog.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/app/EventGuard.h"
#include "platform/app/Exception.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

TZNotas::TZNotas(QWidget *parent)
    : QToolButton(parent)
{
    setText(QStringLiteral("✎"));
    setFocusPolicy(Qt::NoFocus);
    Connect(this, &QToolButton::clicked, this, [this] { ShowNotes(); });
}

TZNotas::~TZNotas() = default;

QString TZNotas::KeyValue() const
{
    if (m_campo.isEmpty() || !DataSet || !DataSet->Active())
        return {};
    const TField *field = DataSet->FindField(m_campo);
    return field ? field->AsString().trimmed() : QString();
}

QString TZNotas::KeyLabel() const
{
    const TField *field = DataSet && DataSet->Active() ? DataSet->FindField(m_campo) : nullptr;
    return field ? field->DisplayLabel() : m_campo;
}

void TZNotas::ShowNotes()
{
    if (!RemoteServer)
        throw Exception(QStringLiteral("Las notas no tienen conexión con el servidor."));
    // Without a field the note is the whole form's and passes. With one, a blank value, a closed
    // dataset and an unknown field all raise, since KeyValue is empty for each.
    if (!m_campo.isEmpty() && KeyValue().isEmpty())
        throw Exception(
            QStringLiteral("No hay un valor de %1 para asociar la nota.").arg(KeyLabel()));
    TFrmNotas dialog(RemoteServer, this);
    dialog.Abrir(m_tituloForma, m_forma, m_campo, KeyLabel(), KeyValue(), CodiUsua);
    dialog.exec();
}
