#pragma once

#include "base/stream.h"
#include "state/async_value.h"
#include "state/provider_container.h"
#include "state/ref.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>

namespace tarvel::state {

/// Shows one asynchronous provider to QML as `loading`, `value` and `error`. It watches the
/// provider while it lives (keeping it alive) and lets go when destroyed. A reload keeps the last
/// value and error visible, as the provider does.
class AsyncValueModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY changed)
    Q_PROPERTY(QVariant value READ value NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
public:
    /// Follows `provider` (a future, stream or asynchronous notifier provider), converting each
    /// value for QML with `toVariant`.
    template <typename P>
    static AsyncValueModel* watching(ProviderContainer& container, const P& provider,
                                     std::function<QVariant(const typename P::Data&)> toVariant,
                                     QObject* parent = nullptr) {
        auto* model = new AsyncValueModel(parent);
        model->m_subscription = container.listen(
            provider,
            [model, toVariant = std::move(toVariant)](const auto&, const AsyncValue<typename P::Data>& next) {
                model->show(next.isLoading(), next.value() ? std::optional<QVariant>(toVariant(*next.value())) : std::nullopt,
                            next.error());
            },
            true);
        return model;
    }
    ~AsyncValueModel() override;

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool hasValue() const { return m_hasValue; }
    [[nodiscard]] QVariant value() const { return m_value; }
    [[nodiscard]] bool hasError() const { return m_error != nullptr; }
    /// The error's own text; the view model maps codes to localised words.
    [[nodiscard]] QString errorText() const { return m_errorText; }
    /// The error itself, for a view model that tells failures apart.
    [[nodiscard]] std::exception_ptr error() const { return m_error; }

signals:
    void changed();

private:
    explicit AsyncValueModel(QObject* parent) : QObject(parent) {}
    void show(bool loading, std::optional<QVariant> value, std::exception_ptr error);

    bool m_loading = true;
    bool m_hasValue = false;
    QVariant m_value;
    std::exception_ptr m_error;
    QString m_errorText;
    Subscription m_subscription;
};

} // namespace tarvel::state
