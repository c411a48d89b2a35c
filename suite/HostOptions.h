#pragma once

#include <QString>
#include <QStringList>

// What the host is told on its command line.
struct HostOptions
{
    QString protocol = QStringLiteral("DCOM");
    QString alias;
    QString server;
    QString user;
    QString company;
    QString filter;
    QString clientVersion;
    QString clientDate;
    QString modulePath;
    QString passwordFile;
    QString caFile; // certificates that an https:// server's must chain to, beside the system's
    bool quitAfterLoad = false;
    double staySeconds = 0; // a batch run keeps the window this long first
    QString screenshot;
    QString printListing; // a PDF file: the listing goes there instead of the preview
    QString printReport;  // a PDF, text, HTML or CSV file: the banded report goes there

    bool batch() const
    {
        return quitAfterLoad || !screenshot.isEmpty() || !printListing.isEmpty() ||
               !printReport.isEmpty();
    }
};

// Parses the arguments; throws std::invalid_argument with the usage problem. --help and
// --version print and exit.
HostOptions parseHostOptions(const QStringList &arguments);

// The password from TARVEL_PASSWORD or the password file; empty when neither gives one.
QString passwordFromEnvironment(const HostOptions &options);
