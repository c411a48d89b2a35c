#include "suite/HostOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>

#include <stdexcept>

HostOptions parseHostOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tarvel host: loads the teacher–category module and shows its window."));
    parser.addHelpOption();
    const QCommandLineOption protocol(QStringLiteral("protocol"), "Connection protocol.", "name");
    const QCommandLineOption alias(QStringLiteral("alias"), "Connection alias.", "alias");
    const QCommandLineOption server(QStringLiteral("server"),
                                    "Empty or (local) for the embedded server, sqlite:PATH, "
                                    "HOST:PORT or an http(s):// address.",
                                    "server");
    const QCommandLineOption user(QStringLiteral("user"), "User code.", "user");
    const QCommandLineOption company(QStringLiteral("company"), "Company code.", "code");
    const QCommandLineOption filter(QStringLiteral("filter"), "Launch filter.", "text");
    const QCommandLineOption clientVersion(QStringLiteral("client-version"), "Client version.",
                                           "version");
    const QCommandLineOption clientDate(QStringLiteral("client-date"), "Client date.", "date");
    const QCommandLineOption module(QStringLiteral("module"), "Path of the module library.",
                                    "path");
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          "File whose first line is the password.", "path");
    const QCommandLineOption quitAfterLoad(QStringLiteral("quit-after-load"),
                                           "Load the module, unload it and exit.");
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        "Draw the loaded window to a PNG picture and exit.", "png");
    parser.addOptions({protocol, alias, server, user, company, filter, clientVersion, clientDate,
                       module, passwordFile, quitAfterLoad, screenshot});
    if (!parser.parse(arguments))
        throw std::invalid_argument(parser.errorText().toStdString());
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    if (!parser.positionalArguments().isEmpty())
        throw std::invalid_argument(
            "unexpected argument: " + parser.positionalArguments().first().toStdString() +
            " (the password is never given on the command line)");

    HostOptions options;
    if (parser.isSet(protocol))
        options.protocol = parser.value(protocol);
    options.alias = parser.value(alias);
    options.server = parser.value(server);
    options.user = parser.value(user);
    options.company = parser.value(company);
    options.filter = parser.value(filter);
    options.clientVersion =
        parser.isSet(clientVersion) ? parser.value(clientVersion) : QStringLiteral("1.0.0");
    options.clientDate = parser.isSet(clientDate)
                             ? parser.value(clientDate)
                             : QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    options.modulePath = parser.value(module);
    options.passwordFile = parser.value(passwordFile);
    options.quitAfterLoad = parser.isSet(quitAfterLoad);
    options.screenshot = parser.value(screenshot);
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
        return QString::fromUtf8(line);
    }
    return qEnvironmentVariable("TARVEL_PASSWORD");
}
