#include "platform/app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

QString InstallSpanishTranslations()
{
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // An installed program carries its own copy; a build tree uses the system's Qt texts.
    const QStringList folders{
        QDir(QCoreApplication::applicationDirPath()).filePath(TARVEL_TRANSLATIONS_FROM_BINDIR),
        qtFolder};
    // Owned by the application: the texts are needed for as long as it runs.
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_es"), folder)) {
            QCoreApplication::installTranslator(translator);
            return {};
        }
    }
    delete translator;
    return QStringLiteral("Qt's Spanish texts (qtbase_es.qm) are not in %1; install "
                          "qt6-translations-l10n")
        .arg(QDir::toNativeSeparators(qtFolder));
}
