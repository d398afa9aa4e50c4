#include "ui/routes/qr_scan/qr_scan_flow.h"

#include "controls/dialog_wait.h"
#include "controls/still_shown.h"
#include "data/application/base_providers.h"
#include "subscription/subscription_links.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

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
    QQmlEngine* engine = qmlEngine(from);
    if (!engine) {
        co_return std::nullopt;
    }
    QPointer<QrScanModel> model(new QrScanModel([&container]() -> std::optional<QString> {
        if (container.disposed()) {
            return std::nullopt;
        }
        return container.read(brandConfigProvider).urlScheme;
    }));
    QQmlComponent component(engine);
    component.setData(QByteArrayLiteral("import QtQuick\nimport Tarvel.App\n"
                                        "QtObject {\n"
                                        "    property Component page: Component { QrScanScreen {} }\n"
                                        "    function open(from, model) { return Pages.open(from, page, { model: model }, false) }\n"
                                        "}\n"),
                      QUrl(QStringLiteral("qrc:/tarvel_qr_scan_opener.qml")));
    QQmlContext* context = qmlContext(from) ? qmlContext(from) : engine->rootContext();
    QPointer<QObject> opener(component.create(context));
    if (!opener) {
        qWarning("QR scan page: %s", qPrintable(component.errorString()));
        delete model.data();
        co_return std::nullopt;
    }
    QVariant opened;
    QMetaObject::invokeMethod(opener.data(), "open", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(from)),
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(model.data())));
    QPointer<QObject> page(opened.value<QObject*>());
    if (page) {
        SignalAwaiter closing(page.data(), "closeRequested()");
        co_await closing;
    }
    std::optional<QUrl> address = model ? model->address() : std::nullopt;
    // The page may still draw for its way out; both go once the loop is free.
    if (model) {
        model->deleteLater();
    }
    if (opener) {
        opener->deleteLater();
    }
    co_return address;
}

} // namespace tarvel
