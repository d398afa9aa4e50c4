#pragma once

#include "state/provider_container.h"

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarvel {

/// The QR scan page's state: turns the scanner's detections into the one subscription address
/// the page closes with. Once an address is accepted, further frames are ignored.
class QrScanModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by scanSubscriptionQr")

    Q_PROPERTY(bool done READ done NOTIFY acceptedAddress)

public:
    /// `scheme` gives the brand's URL scheme at the moment of a detection.
    explicit QrScanModel(std::function<std::optional<QString>()> scheme, QObject* parent = nullptr);

    [[nodiscard]] bool done() const { return m_done; }
    /// The accepted address, none until one was.
    [[nodiscard]] const std::optional<QUrl>& address() const { return m_address; }

    /// One camera frame: the raw texts of its codes in the scanner's order (null for a code
    /// without text). The first that holds a subscription address is accepted.
    Q_INVOKABLE void detect(const QVariantList& rawTexts);

signals:
    /// Once, with the accepted address: the page closes.
    void acceptedAddress(const QString& address);

private:
    std::function<std::optional<QString>()> m_scheme;
    bool m_done = false;
    std::optional<QUrl> m_address;
};

/// Pushes the full-window QR scan page (no window frame) over `from` and completes with the
/// subscription address it accepted, or none when the user closed it.
QCoro::Task<std::optional<QUrl>> scanSubscriptionQr(state::ProviderContainer& container, QQuickItem* from);

} // namespace tarvel
