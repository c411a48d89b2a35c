#pragma once

#include "TarvelCtrlExport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

class QLabel;
class TDataSource;

// Information help: a mouse-down on a field label shows the related program of the suite and the
// current values of the label's key fields.
class TARVEL_CTRL_EXPORT TZInfoAyuda : public QObject
{
    Q_OBJECT
public:
    explicit TZInfoAyuda(QObject *parent = nullptr);
    ~TZInfoAyuda() override;

    // Where the key fields' current values are read.
    QPointer<TDataSource> DataSource;

    // Gives label i the program link texts[i] (a label beyond the texts gets none).
    void AsignarEventosMouseDown(const QList<QLabel *> &labels, const QVariantList &texts);
    // The label's key fields, separated by semicolons. The key list comes twice: the fields
    // whose values are shown, and the names they are shown under.
    void CrearLlavesInformacion(const QString &keys, const QString &names, QLabel *label);

    QString Link(const QLabel *label) const;
    QStringList Keys(const QLabel *label) const;
    // What a mouse-down on the label shows.
    QString Information(const QLabel *label) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct LabelHelp
    {
        QString link;
        QStringList keys;
        QStringList names;
    };
    QHash<const QLabel *, LabelHelp> m_help;
    QList<QPointer<QLabel>> m_watched;
};
