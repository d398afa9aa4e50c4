#pragma once

#include "state/view_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The application version for `AppVersionCornerLabel`: "v" and the version, empty while it loads
/// or when the version asset could not be read.
class AppVersionModel final : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen's view model")

    Q_PROPERTY(QString display READ display NOTIFY displayChanged)

public:
    explicit AppVersionModel(state::ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString display() const { return m_display; }

signals:
    void displayChanged();

private:
    QString m_display;
};

} // namespace tarvel
