#include "platform/app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

QString InstallSpanishTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the application: the texts are needed for as long as it runs.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_es"), folder)) {
        delete translator;
        return QStringLiteral("Qt's Spanish texts (qtbase_es.qm) are not in %1; install "
                              "qt6-translations-l10n")
            .arg(QDir::toNativeSeparators(folder));
    }
    QCoreApplication::installTranslator(translator);
    return {};
}
