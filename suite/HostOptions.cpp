#include "suite/HostOptions.h"

#include "suite/LaunchCondition.h"

#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/app/DateFormat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

QString hostDescription()
{
    // The text uses %1 twice, for the file's path and inside the passwd command; the single arg
    // call fills both places.
    return QStringLiteral(
               "Tarvel host: loads the teacher–category module and shows its window.\n"
               "\n"
               "Without --server it runs the embedded server on its own SQLite file:\n"
               "  %1\n"
               "The first run creates it with the demo data and the user DEMO, whose password "
               "becomes\nthe one given at that first login (the dialog, TARVEL_PASSWORD or "
               "--password-file).\nChange a password later with\n"
               "  tarvel-appserver passwd --db sqlite:%1 --user DEMO\n"
               "(the new password on standard input). To start over, remove that file: the next "
               "run\nis a first run again.\n"
               "\n"
               "Environment:\n"
               "  TARVEL_PASSWORD  the password, when neither the dialog nor --password-file "
               "gives it\n"
               "  SSL_CERT_FILE, SSL_CERT_DIR  OpenSSL's own: the system's certificate store "
               "that an\n"
               "                   https:// server is checked against without --ca-file\n"
               "\n"
               "The password is never taken from the command line.")
        .arg(SDCOMConnection::DefaultDatabaseFile());
}

// Why --server's text is no address of any form; empty when it is one (empty or "(local)",
// sqlite:PATH, HOST:PORT, http(s)://HOST[:PORT]).
QString serverProblem(const QString &server)
{
    if (server.isEmpty() || server.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        return QString();
    if (server.startsWith(QLatin1String("sqlite:")))
        return server.mid(7).trimmed().isEmpty()
                   ? QStringLiteral("--server sqlite: needs the path of the database file, as in "
                                    "sqlite:/srv/tarvel/tarvel.sqlite")
                   : QString();
    static const QRegularExpression address(
        QStringLiteral("^(?:(https?)://)?(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(?::([^/]*))?/*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = address.match(server);
    // "http://" alone would read as the host "http" and an empty port.
    const bool schemeTyped = server.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                             server.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    const bool withScheme = match.hasMatch() && !match.captured(1).isEmpty();
    if (schemeTyped && !withScheme)
        return QStringLiteral("--server needs the server's name after %1, not '%2'")
            .arg(server.section(QLatin1Char('/'), 0, 0) + QLatin1String("//"), server);
    if (!match.hasMatch() || (!withScheme && !match.hasCaptured(3)))
        return QStringLiteral("--server needs sqlite:PATH, HOST:PORT or an http:// or https:// "
                              "address, not '%1'")
            .arg(server);
    if (match.hasCaptured(3)) {
        bool number = false;
        const QString port = match.captured(3);
        const int value = port.toInt(&number);
        if (!number || port.startsWith(QLatin1Char('+')) || value < 1 || value > 65535)
            return QStringLiteral("--server needs a port from 1 to 65535, not '%1' in '%2'")
                .arg(port, server);
    }
    return QString();
}

// Parsed before the application object exists, when Qt's own help cannot name the program.
QString usageText(const QCommandLineParser &parser, const QString &program)
{
    // The part after the last slash is the program's name: /usr/bin/tarvel becomes tarvel. It
    // replaces the placeholder that Qt writes into the usage line when there is no application
    // object.
    const QString name =
        program.isEmpty() ? QStringLiteral("tarvel") : program.section(QLatin1Char('/'), -1);
    return parser.helpText().replace(QLatin1String("<executable_name>"), name);
}

[[noreturn]] void printAndExit(const QString &text)
{
    // The text is converted to the locale's encoding for the terminal. std::exit flushes stdout
    // but does not unwind the stack, so the callers' local objects are not destroyed.
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::exit(0);
}

// The formats of --print-report, as its help and the refusal of --print-listing name them.
QString reportExtensions()
{
    return QStringLiteral(".pdf, .txt, .html, .csv");
}

} // namespace

HostOptions parseHostOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(hostDescription());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption protocol(QStringLiteral("protocol"), "Connection protocol.", "name");
    const QCommandLineOption alias(QStringLiteral("alias"), "Connection alias.", "alias");
    const QCommandLineOption server(QStringLiteral("server"),
                                    "Empty or (local) for the embedded server, sqlite:PATH, "
                                    "HOST:PORT or an http(s):// address.",
                                    "server");
    const QCommandLineOption user(QStringLiteral("user"), "User code.", "user");
    const QCommandLineOption company(QStringLiteral("company"), "Company code.", "code");
    const QCommandLineOption filter(
        QStringLiteral("filter"),
        "The suite's launch filter: words and \"quoted phrases\"; the first entry that begins "
        "with AND is the condition that selects the records shown at load, so it goes in "
        "double quotes inside the value: --filter '\"AND COD_CADO = 3\"'.",
        "text");
    const QCommandLineOption condition(
        QStringLiteral("condition"),
        "A condition that selects the records shown at load, as in --condition \"AND COD_CADO = "
        "3\" (added to the launch filter in quotes).",
        "text");
    const QCommandLineOption clientVersion(QStringLiteral("client-version"), "Client version.",
                                           "version");
    const QCommandLineOption clientDate(QStringLiteral("client-date"), "Client date.", "date");
    const QCommandLineOption module(QStringLiteral("module"), "Path of the module library.",
                                    "path");
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          "File whose first line is the password.", "path");
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
                                    "PEM certificates that an https:// server's certificate may "
                                    "chain to, instead of the system's store.",
                                    "path");
    const QCommandLineOption quitAfterLoad(QStringLiteral("quit-after-load"),
                                           "Load the module, unload it and exit.");
    const QCommandLineOption stay(QStringLiteral("stay"),
                                  "With --quit-after-load, --screenshot or a print: keep the "
                                  "window this long first, while the records of a large "
                                  "relation arrive.",
                                  "seconds");
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        "Draw the loaded window to a PNG picture and exit.", "png");
    const QCommandLineOption printListing(
        QStringLiteral("print-listing"),
        "Print the listing of the company's records to a PDF file, without the preview, and exit.",
        "pdf");
    const QCommandLineOption printReport(
        QStringLiteral("print-report"),
        "Print the banded teacher-category report of the company's records to a file and exit; "
        "its extension (" +
            reportExtensions() +
            ") chooses the format. Exits 2 when there are "
            "no records.",
        "file");
    parser.addOptions({protocol, alias, server, user, company, filter, condition, clientVersion,
                       clientDate, module, passwordFile, caFile, quitAfterLoad, stay, screenshot,
                       printListing, printReport});
    const QString program = arguments.value(0).section(QLatin1Char('/'), -1);
    const auto refuse = [&](const QString &problem) {
        throw std::invalid_argument(
            QStringLiteral("%1\nusage: %2 [options]\nRun '%2 --help' for every option.")
                .arg(problem, program.isEmpty() ? QStringLiteral("tarvel") : program)
                .toStdString());
    };
    if (!parser.parse(arguments))
        refuse(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        printAndExit(usageText(parser, arguments.value(0)));
    if (parser.isSet(QStringLiteral("version")))
        printAndExit(QCoreApplication::applicationName() + QLatin1Char(' ') +
                     QCoreApplication::applicationVersion() + QLatin1Char('\n'));
    if (!parser.positionalArguments().isEmpty())
        refuse(QStringLiteral("unexpected argument: %1 (the password is never given on the "
                              "command line)")
                   .arg(parser.positionalArguments().first()));
    if (const QString problem = serverProblem(parser.value(server)); !problem.isEmpty())
        refuse(problem);
    // As the server takes it: 1 to 8 characters, trailing blanks dropped.
    if (parser.isSet(user)) {
        QString code = parser.value(user);
        while (code.endsWith(QLatin1Char(' ')))
            code.chop(1);
        if (code.trimmed().isEmpty() || code.size() > 8)
            refuse(QStringLiteral("--user needs a user code of 1 to 8 characters, not '%1'")
                       .arg(parser.value(user)));
    }
    if (parser.isSet(company)) {
        bool number = false;
        const int code = parser.value(company).trimmed().toInt(&number);
        if (!number || code < 1 || code > 32767)
            refuse(QStringLiteral("--company needs a company code from 1 to 32767, not '%1'")
                       .arg(parser.value(company)));
    }

    HostOptions options;
    if (parser.isSet(stay)) {
        bool number = false;
        options.staySeconds = parser.value(stay).toDouble(&number);
        if (!number || options.staySeconds < 0 || options.staySeconds > 3600)
            refuse(QStringLiteral("--stay needs seconds from 0 to 3600, not '%1'")
                       .arg(parser.value(stay)));
    }
    if (parser.isSet(protocol))
        options.protocol = parser.value(protocol);
    options.alias = parser.value(alias);
    options.server = parser.value(server);
    options.user = parser.value(user);
    options.company = parser.value(company);
    const LaunchFilterReading launch =
        readLaunchFilter(parser.value(filter), parser.isSet(condition), parser.value(condition));
    if (!launch.problem.isEmpty())
        refuse(launch.problem);
    if (!launch.warning.isEmpty())
        std::fprintf(
            stderr, "%s: warning: %s\n",
            (program.isEmpty() ? QStringLiteral("tarvel") : program).toLocal8Bit().constData(),
            launch.warning.toLocal8Bit().constData());
    options.filter = launch.filter;
    options.clientVersion =
        parser.isSet(clientVersion) ? parser.value(clientVersion) : QStringLiteral("1.0.0");
    options.clientDate =
        parser.isSet(clientDate)
            ? parser.value(clientDate)
            : QDate::currentDate().toString(QString::fromUtf16(DefaultShortDateFormat));
    options.modulePath = parser.value(module);
    options.passwordFile = parser.value(passwordFile);
    options.caFile = parser.value(caFile);
    options.quitAfterLoad = parser.isSet(quitAfterLoad);
    options.screenshot = parser.value(screenshot);
    options.printListing = parser.value(printListing);
    options.printReport = parser.value(printReport);
    // An empty path would run the interactive window, which nobody sees in a batch run.
    for (const QCommandLineOption *output : {&screenshot, &printListing, &printReport}) {
        if (parser.isSet(*output) && parser.value(*output).trimmed().isEmpty())
            refuse(QStringLiteral("--%1 needs the path of the file to write")
                       .arg(output->names().constFirst()));
    }
    for (const QCommandLineOption *input : {&passwordFile, &caFile, &module}) {
        if (parser.isSet(*input) && parser.value(*input).trimmed().isEmpty())
            refuse(QStringLiteral("--%1 needs the path of the file to read")
                       .arg(input->names().constFirst()));
    }
    if (!options.printListing.isEmpty() &&
        !options.printListing.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        refuse(QStringLiteral("--print-listing writes a PDF file (.pdf), not '%1'; "
                              "--print-report writes %2")
                   .arg(options.printListing, reportExtensions()));
    if (!options.printListing.isEmpty() && !options.printReport.isEmpty())
        refuse(QStringLiteral("--print-listing and --print-report go one at a time"));
    return options;
}

QString passwordFromEnvironment(const HostOptions &options)
{
    if (!options.passwordFile.isEmpty()) {
        QFile file(options.passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::invalid_argument("cannot read the password file " +
                                        options.passwordFile.toStdString() + ": " +
                                        file.errorString().toStdString());
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // Else the run would go on to ask for a password that the file was meant to give.
        if (line.isEmpty())
            throw std::invalid_argument("the password file " + options.passwordFile.toStdString() +
                                        " is empty: its first line is the password");
        return QString::fromUtf8(line);
    }
    return qEnvironmentVariable("TARVEL_PASSWORD");
}
