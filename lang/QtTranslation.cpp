/*
 * Keeps the French translator as a named direct child of the application, so that its presence
 * there tells which language is in use.
 */
#include "lang/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

void UseQtTranslation(bool french) {
    const QString name = QStringLiteral("QtFrench");
    auto* installed = qApp->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly);
    if (french == (installed != nullptr))
        return;
    if (!french) {
        delete installed; // a translator leaves the application as it is destroyed
        return;
    }
    auto* translator = new QTranslator(qApp);
    translator->setObjectName(name);
    // A translator that fails to load is deleted, so the next call for French tries again.
    if (translator->load("qtbase_fr", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
