/*
 * Builds one table from message key to text for a single language when constructed, and answers
 * lookups from that table without touching the disk again. Missing files or keys are reported as
 * non-fatal expectations, so the calling test carries on.
 */
#include "catalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tarvel::host::test {

Catalogue::Catalogue(const QString& language) : m_language(language) {
    const QDir dir(QStringLiteral(TARVEL_HOST_REPO_DIR "/packages/i18n/messages"));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QJsonObject entries = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // A key without this language is stored with an empty text, so text() still counts it
            // as present.
            m_texts.insert(it.key(), it.value().toObject().value(language).toString());
        }
    }
    EXPECT_FALSE(m_texts.isEmpty()) << "no catalogue in " << dir.path().toStdString();
}

QString Catalogue::text(const QString& key, const QHash<QString, QString>& values) const {
    EXPECT_TRUE(m_texts.contains(key)) << "no catalogue text " << key.toStdString();
    QString text = m_texts.value(key);
    for (auto it = values.begin(); it != values.end(); ++it) {
        // With name -> "Ann", "Hi {name}" becomes "Hi Ann"; a placeholder without a value stays as
        // it is.
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    }
    return text;
}

} // namespace tarvel::host::test
