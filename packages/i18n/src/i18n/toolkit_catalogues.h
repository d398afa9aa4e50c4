#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTranslator;

namespace tarvel {

/// Qt's own catalogues of its standard controls (a text field's edit menu, the standard button
/// texts), for the language in force: loaded from Qt's translations folder and installed on the
/// application for as long as this object lives. The application's own texts are TextCatalogue's.
class ToolkitCatalogues {
public:
    /// Qt's installed translations folder by default.
    explicit ToolkitCatalogues(QString folder = {});
    ~ToolkitCatalogues();
    ToolkitCatalogues(const ToolkitCatalogues&) = delete;
    ToolkitCatalogues& operator=(const ToolkitCatalogues&) = delete;

    /// Installs the catalogues of `language` ("en", "ru") in place of those installed before.
    /// English needs none; a catalogue the folder does not hold is skipped.
    void setLanguage(const QString& language);
    /// The catalogues installed now, by file name without its suffix ("qtbase_ru").
    [[nodiscard]] QStringList installed() const;

    /// The Qt modules whose catalogues are loaded.
    static const QStringList kModules;

private:
    void removeAll();

    QString m_folder;
    QString m_language;
    std::vector<std::unique_ptr<QTranslator>> m_translators;
    QStringList m_installed;
};

} // namespace tarvel
