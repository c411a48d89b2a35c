#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/PreparedReport.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The PDF export filter of a data module. What a PDF can carry of its settings goes into the
// file: author and subject in the document information and in the XMP metadata, fonts
// embedded, no outline, no background, no permissions set and no password.
class TARVEL_PLATFORM_EXPORT TPdfExport : public QObject
{
    Q_OBJECT
public:
    explicit TPdfExport(QObject *parent = nullptr);
    ~TPdfExport() override;

    QString Author;
    QString Subject;
    QString Title;   // empty: the report's name
    QString Creator; // the program that made the document
    bool Outline = false;
    bool Background = false;
    bool EmbeddedFonts = true;
    // Kept as the design states it; Qt's PDF writer encodes pictures as JPEG at its own fixed
    // quality (94) and offers no setting.
    int Quality = 95;
    bool PrintOptimized = false;
    bool Transparency = false;
    bool ShowProgress = true;
    bool OverwritePrompt = false;
    bool UseFileCache = true;
    bool DataOnly = false;
    bool HTMLTags = true;
    bool PdfA = false;
    // Resolution of the page description, dots per inch; text stays text at any of them.
    int Resolution = 1200;

    // The document's bytes. Raises Exception when the report has no pages.
    QByteArray ExportToBytes(const TPreparedReport &report) const;
    // Writes the whole file or nothing: a temporary file beside it renamed at the end. Raises
    // Exception naming the file when it cannot be written.
    void Export(const TPreparedReport &report, const QString &fileName) const;
};
