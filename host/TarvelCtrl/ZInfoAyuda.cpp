/*
 * Answers a mouse press on a registered label with a message giving its program link and key
 * values. Two setters fill the label's entry in one hash, in either order, but only
 * AsignarEventosMouseDown installs the event filter, so a label given just keys does not react.
 * The text is built at the press, from the record that is then current.
 */
#include "host/TarvelCtrl/ZInfoAyuda.h"

#include "platform/app/EventGuard.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QLabel>
#include <QMouseEvent>

TZInfoAyuda::TZInfoAyuda(QObject *parent)
    : QObject(parent)
{}

TZInfoAyuda::~TZInfoAyuda() = default;

void TZInfoAyuda::AsignarEventosMouseDown(const QList<QLabel *> &labels, const QVariantList &texts)
{
    for (int i = 0; i < labels.size(); ++i) {
        QLabel *label = labels[i];
        if (!label)
            continue;
        m_help[label].link = i < texts.size() ? texts[i].toString() : QString();
        // A later call may give the same label a new link; its keys stay, and the filter is not
        // installed twice.
        if (!m_watched.contains(label)) {
            label->installEventFilter(this);
            m_watched.append(label);
        }
    }
}

void TZInfoAyuda::CrearLlavesInformacion(const QString &keys, const QString &names, QLabel *label)
{
    if (!label)
        return;
    LabelHelp &help = m_help[label];
    // Keys and names pair by position after empty parts are dropped: "A;;B" gives two keys, and
    // names ";X" puts X against the first.
    help.keys = keys.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    help.names = names.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QString TZInfoAyuda::Link(const QLabel *label) const
{
    return m_help.value(label).link;
}

QStringList TZInfoAyuda::Keys(const QLabel *label) const
{
    return m_help.value(label).keys;
}

QString TZInfoAyuda::Information(const QLabel *label) const
{
    // value() yields an empty entry for an unknown label without adding it to the hash.
    const LabelHelp help = m_help.value(label);
    QStringList lines;
    lines << QStringLiteral("Programa: ") + help.link;
    TDataSet *dataSet = DataSource ? DataSource->DataSet() : nullptr;
    for (int i = 0; i < help.keys.size(); ++i) {
        // With a closed or absent dataset each key still gets its line, with nothing after the
        // equals sign.
        const TField *field =
            dataSet && dataSet->Active() ? dataSet->FindField(help.keys[i]) : nullptr;
        // The clerk reads the field's label; the key's name only when there is no such field.
        const QString name = field                   ? field->DisplayLabel()
                             : i < help.names.size() ? help.names[i]
                                                     : help.keys[i];
        lines << name + QStringLiteral(" = ") + (field ? field->AsString().trimmed() : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

bool TZInfoAyuda::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *label = qobject_cast<QLabel *>(watched);
        if (label && m_help.contains(label)) {
            GuardEvent(label, [&] { ShowMessage(Information(label)); });
            // Consumes the press, so the label itself does not handle it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
