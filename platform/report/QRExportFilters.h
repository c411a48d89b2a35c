#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ExportPages.h"

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

// An export filter component of a banded report form. While it exists its format is one of
// the save formats that banded reports offer; it leaves the list when it is freed.
class TARVEL_PLATFORM_EXPORT TQRExportFilter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString TextEncoding MEMBER TextEncoding)
public:
    ~TQRExportFilter() override;

    // How the format is offered: "Archivo de texto (*.txt)".
    virtual QString Description() const = 0;
    // The file extension without the dot.
    virtual QString Extension() const = 0;
    // The file's bytes in Windows-1252. Raises Exception on a character it cannot hold.
    virtual QByteArray Export(const QList<TExportPage> &pages, const QString &title) const = 0;

    // As stored; every filter writes the ANSI code page, Windows-1252.
    QString TextEncoding;

protected:
    explicit TQRExportFilter(QObject *parent);
};

// Plain text: the page laid out in characters.
class TARVEL_PLATFORM_EXPORT TQRTextFilter : public TQRExportFilter
{
    Q_OBJECT
public:
    explicit TQRTextFilter(QObject *parent = nullptr);
    ~TQRTextFilter() override;
    QString Description() const override;
    QString Extension() const override;
    QByteArray Export(const QList<TExportPage> &pages, const QString &title) const override;
};

// HTML: one file holding the pages one after another.
class TARVEL_PLATFORM_EXPORT TQRHTMLFilter : public TQRExportFilter
{
    Q_OBJECT
    Q_PROPERTY(bool MultiPage MEMBER MultiPage)
    Q_PROPERTY(bool PageLinks MEMBER PageLinks)
    Q_PROPERTY(bool FirstLastLinks MEMBER FirstLastLinks)
    Q_PROPERTY(int FinalPage MEMBER FinalPage)
    Q_PROPERTY(bool Concat MEMBER Concat)
    Q_PROPERTY(int ConcatCount MEMBER ConcatCount)
    Q_PROPERTY(QFont LinkFont MEMBER LinkFont)
public:
    explicit TQRHTMLFilter(QObject *parent = nullptr);
    ~TQRHTMLFilter() override;
    QString Description() const override;
    QString Extension() const override;
    QByteArray Export(const QList<TExportPage> &pages, const QString &title) const override;

    // As stored; the filter writes one file without page links whatever they say.
    bool MultiPage = false;
    bool PageLinks = false;
    bool FirstLastLinks = false;
    int FinalPage = 0;
    bool Concat = false;
    int ConcatCount = 1;
    QFont LinkFont;
};

// Comma-separated values: one line per printed band.
class TARVEL_PLATFORM_EXPORT TQRCSVFilter : public TQRExportFilter
{
    Q_OBJECT
    Q_PROPERTY(QString Separator MEMBER Separator)
public:
    explicit TQRCSVFilter(QObject *parent = nullptr);
    ~TQRCSVFilter() override;
    QString Description() const override;
    QString Extension() const override;
    QByteArray Export(const QList<TExportPage> &pages, const QString &title) const override;

    QString Separator = QStringLiteral(",");
};

// The filters that exist now, in creation order: the save formats banded reports offer.
TARVEL_PLATFORM_EXPORT QList<TQRExportFilter *> QRExportFilterLibrary();
// The filter of an extension (letter case ignored), or null.
TARVEL_PLATFORM_EXPORT TQRExportFilter *QRExportFilterFor(const QString &extension);
