/*
 * Turns three watched values (locale, stored mode, apply status) into the strings and flags that
 * QML reads, and sends the user's choices to changeRoutingMode. Each watch stores its value and
 * emits the shared changed() signal, so the properties are read again whichever input moved. The
 * actions set no member here: a new mode or status comes back through the watches.
 */
#include "ui/routing/routing_mode_view_model.h"

#include "base/detached.h"
#include "data/settings/locale_notifier.h"
#include "data/session/routing_mode_providers.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/routing/change_routing_mode.h"
#include "ui/routing/routing_mode_texts.h"

namespace tarvel {

RoutingModeViewModel::RoutingModeViewModel(state::ProviderContainer& container, QQuickItem* view, QObject* parent)
    : state::ViewModel(container, parent), m_view(view) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        emit changed();
    });
    watch(routingModeProvider, [this](const state::AsyncValue<RoutingMode>& mode) {
        // Without a loaded value m_mode is empty: shownMode() then gives rule while modeLoaded()
        // stays false.
        m_mode = mode.value();
        emit changed();
    });
    watch(routingModeApplyStatusProvider, [this](const RoutingModeApplyStatus& status) {
        m_status = status;
        emit changed();
    });
}

RoutingModeViewModel::~RoutingModeViewModel() = default;

const AppLocalizations& RoutingModeViewModel::texts() const {
    // English stands in until the locale watch has set m_texts.
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

QString RoutingModeViewModel::mode() const {
    return routingModeName(shownMode());
}

QString RoutingModeViewModel::status() const {
    return routingModeApplyStatusName(m_status);
}

QString RoutingModeViewModel::accentRole() const {
    if (m_status != RoutingModeApplyStatus::idle) {
        return QStringLiteral("muted");
    }
    switch (shownMode()) {
    case RoutingMode::rule:
        return QStringLiteral("power");
    case RoutingMode::global:
        return QStringLiteral("error");
    case RoutingMode::direct:
        break;
    }
    return QStringLiteral("default");
}

QString RoutingModeViewModel::ruleLabel() const {
    return routingModeLabel(texts(), RoutingMode::rule);
}

QString RoutingModeViewModel::globalLabel() const {
    return routingModeLabel(texts(), RoutingMode::global);
}

QString RoutingModeViewModel::feedbackText() const {
    switch (m_status) {
    case RoutingModeApplyStatus::idle:
        return {};
    case RoutingModeApplyStatus::applying:
        return texts().routingModeSwitching();
    case RoutingModeApplyStatus::failed:
        return texts().routingModeApplyFailed();
    case RoutingModeApplyStatus::unconfirmed:
        return texts().routingModeUnconfirmed();
    }
    return {};
}

bool RoutingModeViewModel::retryShown() const {
    return m_status == RoutingModeApplyStatus::failed || m_status == RoutingModeApplyStatus::unconfirmed;
}

QString RoutingModeViewModel::retryLabel() const {
    return texts().routingModeRetry();
}

QString RoutingModeViewModel::noticeKind() const {
    if (m_status != RoutingModeApplyStatus::idle) {
        return QStringLiteral("feedback");
    }
    return shownMode() == RoutingMode::global ? QStringLiteral("global") : QStringLiteral("none");
}

QString RoutingModeViewModel::noticeText() const {
    // The fixed global and idle arguments lead the summary to its hint whatever the real state is,
    // so the empty string is not returned; noticeKind tells when the hint applies.
    return ruleBypassSummary(texts(), RoutingMode::global, RoutingModeApplyStatus::idle, QString());
}

QString RoutingModeViewModel::noticeActionLabel() const {
    return texts().ruleBypassSwitchTo(routingModeLabel(texts(), RoutingMode::rule));
}

void RoutingModeViewModel::choose(const QString& mode) {
    if (applying()) {
        return;
    }
    // A name that matches no mode is ignored.
    if (const auto chosen = routingModeFromName(mode)) {
        change(*chosen);
    }
}

void RoutingModeViewModel::retry() {
    // Tests m_mode and not shownMode(), so the rule placeholder is not sent as if it were the
    // stored mode.
    if (m_mode) {
        change(*m_mode);
    }
}

void RoutingModeViewModel::activateRules() {
    change(RoutingMode::rule);
}

void RoutingModeViewModel::change(RoutingMode mode) {
    // The detached task can outlast the page: the context guards the view by QPointer, but it
    // holds the texts by reference and they are read after the wait, so they must live that long.
    auto context = std::make_shared<ItemActionContext>(m_view, texts());
    startDetached(changeRoutingMode(std::move(context), container(), mode), QStringLiteral("routing mode change"));
}

} // namespace tarvel
