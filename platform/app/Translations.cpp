#include "platform/app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The first of the folders that holds the catalogue; false when none does.
bool installCatalogue(const QString &name, const QStringList &folders)
{
    // Owned by the application: the texts are needed for as long as it runs.
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder : folders) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    delete translator;
    return false;
}

} // namespace

QString InstallSpanishTranslations()
{
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // An installed program carries its own copy; a build tree uses the system's Qt texts.
    const QString ownFolder =
        QDir(QCoreApplication::applicationDirPath()).filePath(TARVEL_TRANSLATIONS_FROM_BINDIR);
    if (!installCatalogue(QStringLiteral("qtbase_es"), {ownFolder, qtFolder}))
        return QStringLiteral("Qt's Spanish texts (qtbase_es.qm) are not in %1; install "
                              "qt6-translations-l10n")
            .arg(QDir::toNativeSeparators(qtFolder));
    // What Qt's catalogue leaves in English in its print dialogs: built beside the program in a
    // build tree, installed beside it by the package.
    if (!installCatalogue(QStringLiteral("tarvel_es"), {ownFolder}))
        return QStringLiteral("the print dialogs' Spanish texts (tarvel_es.qm) are not in %1")
            .arg(QDir::toNativeSeparators(QDir::cleanPath(ownFolder)));
    return {};
}
