#pragma once

#include "state/view_model.h"

#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// Where a brand asset path ("assets/brand/wordmark.svg") is read from: the compiled-in
/// resources, or as it stands when it is absolute.
[[nodiscard]] QUrl brandAssetUrl(const QString& path);

/// The font family of the Morse wordmark.
inline constexpr const char* kMorseFamily = "MorseCodePro";
/// Loads the Morse wordmark's font from the application's assets; safe to call more than once.
/// False when it could not be loaded.
bool registerMorseFont();

/// The brand for the brand marks: the wordmark asset and its kind, and the display name.
class BrandModel final : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell's context")

    Q_PROPERTY(QUrl wordmarkSource READ wordmarkSource NOTIFY brandChanged)
    /// "svg" or "png".
    Q_PROPERTY(QString wordmarkKind READ wordmarkKind NOTIFY brandChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY brandChanged)

public:
    explicit BrandModel(state::ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QUrl wordmarkSource() const { return m_source; }
    [[nodiscard]] QString wordmarkKind() const { return m_kind; }
    [[nodiscard]] QString displayName() const { return m_name; }

signals:
    void brandChanged();

private:
    QUrl m_source;
    QString m_kind;
    QString m_name;
};

} // namespace tarvel
