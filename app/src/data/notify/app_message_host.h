#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace tarvel {

/// The window's transient-message area as the rest of the application sees it. The root view
/// binds its message area; while nothing is bound (before the window exists, or after it went
/// away) messages are skipped.
class AppMessageHost final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool bound READ isBound NOTIFY boundChanged)

public:
    using QObject::QObject;

    /// Binds `area`; it stays bound until `unbind` or until `area` is destroyed.
    void bind(QObject* area);
    void unbind();
    [[nodiscard]] bool isBound() const { return !m_area.isNull(); }

    /// Hands `text` to the bound area as a transient message; false (nothing shown) while unbound.
    bool show(const QString& text);

signals:
    /// The bound area shows `text` briefly, as plain text.
    void messageRequested(const QString& text);
    void boundChanged();

private:
    QPointer<QObject> m_area;
};

/// The one message host of the window.
[[nodiscard]] AppMessageHost& scaffoldMessengerKey();

} // namespace tarvel
