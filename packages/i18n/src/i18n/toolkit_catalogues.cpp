#include "i18n/toolkit_catalogues.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarvel {

// qtbase: the widgets' and the platform theme's texts; qtdeclarative: Qt Quick's controls.
const QStringList ToolkitCatalogues::kModules{QStringLiteral("qtbase"), QStringLiteral("qtdeclarative")};

ToolkitCatalogues::ToolkitCatalogues(QString folder)
    : m_folder(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : std::move(folder)) {}

ToolkitCatalogues::~ToolkitCatalogues() {
    removeAll();
}

void ToolkitCatalogues::removeAll() {
    for (const auto& translator : m_translators) {
        QCoreApplication::removeTranslator(translator.get());
    }
    m_translators.clear();
    m_installed.clear();
}

void ToolkitCatalogues::setLanguage(const QString& language) {
    if (language == m_language) {
        return;
    }
    m_language = language;
    removeAll();
    // Qt's own texts are English.
    if (language.isEmpty() || language == QLatin1String("en")) {
        return;
    }
    for (const QString& module : kModules) {
        const QString name = module + QLatin1Char('_') + language;
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(name, m_folder) || !QCoreApplication::installTranslator(translator.get())) {
            continue;
        }
        m_translators.push_back(std::move(translator));
        m_installed << name;
    }
}

QStringList ToolkitCatalogues::installed() const {
    return m_installed;
}

} // namespace tarvel
