/*
 * Runs one QR scan from opening the page to its result. scanSubscriptionQr gives the page a fresh
 * model and suspends until the page asks to close, while detect tries each frame's texts until one
 * parses as a subscription address. The coroutine then returns what the model holds.
 */
#include "ui/routes/qr_scan/qr_scan_flow.h"

#include "controls/dialog_wait.h"
#include "controls/still_shown.h"
#include "data/application/base_providers.h"
#include "subscription/subscription_links.h"
#include "ui/dialogs/app_dialog_host.h"

#include <QPointer>

namespace tarvel {

QrScanModel::QrScanModel(std::function<std::optional<QString>()> scheme, QObject* parent)
    : QObject(parent), m_scheme(std::move(scheme)) {}

void QrScanModel::detect(const QVariantList& rawTexts) {
    if (m_done) {
        return;
    }
    const std::optional<QString> scheme = m_scheme ? m_scheme() : std::nullopt;
    for (const QVariant& raw : rawTexts) {
        if (raw.isNull() || !raw.isValid()) {
            continue;
        }
        const QString text = raw.toString();
        if (text.isEmpty()) {
            continue;
        }
        if (std::optional<QUrl> address = parseSubscriptionQrPayload(text, scheme)) {
            // The state is set before the signal, so a slot that reads `done` or `address` already
            // finds the accepted values.
            m_done = true;
            m_address = std::move(address);
            emit acceptedAddress(m_address->toString());
            return;
        }
    }
}

QCoro::Task<std::optional<QUrl>> scanSubscriptionQr(state::ProviderContainer& container, QQuickItem* from) {
    if (!isStillShown(from)) {
        co_return std::nullopt;
    }
    // The lambda holds the container by reference and runs at each detection, so the container
    // must outlive the model, even once disposed.
    QPointer<QrScanModel> model(new QrScanModel([&container]() -> std::optional<QString> {
        if (container.disposed()) {
            return std::nullopt;
        }
        return container.read(brandConfigProvider).urlScheme;
    }));
    QPointer<QObject> page(openPage(from, AppDialogHost::PageKind::QrScanPage,
                                    {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.data())}}));
    if (!page) {
        // The model has no parent, so without a page it must be deleted here.
        delete model.data();
        co_return std::nullopt;
    }
    SignalAwaiter closing(page.data(), "closeRequested()");
    co_await closing;
    // The model may have been destroyed during the wait, which the QPointer shows as null.
    std::optional<QUrl> address = model ? model->address() : std::nullopt;
    // The page may still draw for its way out; the model goes once the loop is free.
    if (model) {
        model->deleteLater();
    }
    co_return address;
}

} // namespace tarvel
