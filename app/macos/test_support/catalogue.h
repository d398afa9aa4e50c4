#pragma once

#include <QHash>
#include <QString>

namespace tarvel::host::test {

/// The message catalogue as shipped (packages/i18n/messages/*.json): the text of a key in one
/// language, its placeholders filled from `values` ("{name}" -> value).
class Catalogue {
public:
    /// Reads every file of the repository's catalogue; fails the test when none can be read.
    explicit Catalogue(const QString& language);
    [[nodiscard]] QString text(const QString& key, const QHash<QString, QString>& values = {}) const;
    [[nodiscard]] const QString& language() const { return m_language; }

private:
    QString m_language;
    QHash<QString, QString> m_texts;
};

} // namespace tarvel::host::test
