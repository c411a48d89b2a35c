/*
 * Shows and edits one note, held in a client dataset that talks to the server through the given
 * connection. Abrir must run before Guardar: it sets the four key parameters and reads the note,
 * and Guardar takes the key of a new record from those same parameters. The text lives in the edit
 * box between the two, where Nota and SetNota reach it.
 */
#include "host/TarvelCtrl/NotasDialog.h"

#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Application.h"
#include "platform/app/EventGuard.h"
#include "platform/app/Exception.h"
#include "platform/data/Field.h"

#include "ui_NotasDialog.h"

#include <QDateTime>
#include <QPushButton>

TFrmNotas::TFrmNotas(SDCOMConnection *connection, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmNotas>())
    , m_notes(new SClientDataSet(this))
{
    ui->setupUi(this);
    m_notes->setObjectName(QStringLiteral("QryNotas"));
    m_notes->SetProviderName(QStringLiteral("DtsPNotas"));
    m_notes->SetRemoteServer(connection);
    // Created once here; Abrir only changes the values, and looks the parameters up by these
    // names.
    m_notes->Params().CreateParam(ftSmallint, QStringLiteral("COD_EMPR"));
    m_notes->Params().CreateParam(ftString, QStringLiteral("FORMA"));
    m_notes->Params().CreateParam(ftString, QStringLiteral("CAMPO"));
    m_notes->Params().CreateParam(ftString, QStringLiteral("LLAVE"));
    Connect(ui->BtnGuardar, &QPushButton::clicked, this, [this] {
        // When Guardar raises, accept is not reached, so the dialog stays open with the text the
        // clerk wrote.
        Guardar();
        accept();
    });
    connect(ui->BtnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmNotas::~TFrmNotas() = default;

void TFrmNotas::Abrir(const QString &title, const QString &form, const QString &field,
                      const QString &label, const QString &keyValue, const QString &user)
{
    m_user = user;
    setWindowTitle(title.isEmpty() ? QStringLiteral("Notas Tarvel") : title);
    // A note on a whole form shows the form alone; one on a field shows, for label "Cliente" and
    // key 15, "Cliente = 15".
    ui->LblLlave->setText(field.isEmpty() ? form : label + QStringLiteral(" = ") + keyValue);
    // Closed first, so that Open reads again with the new parameters when the dialog is used for
    // another note.
    m_notes->Close();
    m_notes->ParamByName(QStringLiteral("COD_EMPR")).SetValue(Application().Tag);
    m_notes->ParamByName(QStringLiteral("FORMA")).SetValue(form);
    m_notes->ParamByName(QStringLiteral("CAMPO")).SetValue(field);
    m_notes->ParamByName(QStringLiteral("LLAVE")).SetValue(keyValue);
    m_notes->Open();
    ui->MemNota->setPlainText(
        m_notes->IsEmpty() ? QString() : m_notes->FieldByName(QStringLiteral("NOTA"))->AsString());
}

QString TFrmNotas::Nota() const
{
    return ui->MemNota->toPlainText();
}

void TFrmNotas::SetNota(const QString &text)
{
    ui->MemNota->setPlainText(text);
}

void TFrmNotas::Guardar()
{
    // An empty dataset means that no note exists for this key: a record is added with its full
    // key. Otherwise the record read is changed and its key stays as it was.
    if (m_notes->IsEmpty()) {
        m_notes->Append();
        m_notes->FieldByName(QStringLiteral("COD_EMPR"))->SetValue(Application().Tag);
        for (const char *key : {"FORMA", "CAMPO", "LLAVE"})
            m_notes->FieldByName(QLatin1String(key))
                ->SetValue(m_notes->ParamByName(QLatin1String(key)).Value());
    } else {
        m_notes->Edit();
    }
    m_notes->FieldByName(QStringLiteral("NOTA"))->SetAsString(Nota());
    m_notes->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(m_user);
    m_notes->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(QDateTime::currentDateTime());
    m_notes->Post();
    // Post only ends the edit in the dataset; ApplyUpdates sends it. A count above zero means a
    // refusal, told with the server's first error, or with a general text when it gave none.
    if (m_notes->ApplyUpdates(0) > 0) {
        const QString message = m_notes->ApplyErrors().isEmpty()
                                    ? QStringLiteral("El servidor no guardó la nota.")
                                    : m_notes->ApplyErrors().first().message;
        throw Exception(message);
    }
}
