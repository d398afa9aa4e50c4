#pragma once

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace tarvel {

/// An application asset that could not be read.
class AssetLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Read-only application assets by key ("packages/ui/assets/color_palettes/index.json").
class AssetBundle {
public:
    virtual ~AssetBundle() = default;

    /// The asset's UTF-8 text. Throws AssetLoadError when there is no such asset.
    [[nodiscard]] virtual QCoro::Task<QString> loadString(const QString& key) = 0;
};

/// Assets as files under one root: the compiled-in resources (":/") by default, a folder in tests.
/// Texts are cached once read; the assets never change while the process runs.
class DirectoryAssetBundle final : public AssetBundle {
public:
    explicit DirectoryAssetBundle(QString root = QStringLiteral(":/"));

    [[nodiscard]] QCoro::Task<QString> loadString(const QString& key) override;

private:
    QString m_root;
    QHash<QString, QString> m_cache;
};

} // namespace tarvel
