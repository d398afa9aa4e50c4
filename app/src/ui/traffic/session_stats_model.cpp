/*
 * Presents the running session's traffic as texts, and the fonts and widths needed to lay them
 * out. The connection watch stores the latest state and signals the values; the getters then
 * format from that state and the current language each time they are read. Language and UI scale
 * changes signal the texts, which covers labels, fonts and column width. Widths come from the
 * layout functions and are cached for the process.
 */
#include "ui/traffic/session_stats_model.h"

#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/notify/notification_localizations.h"
#include "i18n/app_localizations.h"
#include "ui/traffic/traffic_format.h"
#include "text/bundled_fonts.h"

#include <cmath>
#include <map>
#include <utility>

namespace tarvel {

namespace {

constexpr int kLabelSize = 9;
constexpr int kLabelWeight = 400;
constexpr int kValueSize = 10;
constexpr int kValueWeight = 600;

} // namespace

SessionStatsModel::SessionStatsModel(state::ProviderContainer& container, QObject* parent) : ViewModel(container, parent) {
    watch(connectionStateProvider, [this](const state::AsyncValue<ConnectionUiState>& value) {
        // While no state has a value, a default one replaces the last, so old figures do not stay
        // on view.
        m_state = value.value().value_or(ConnectionUiState{});
        emit valuesChanged();
    });
    watch(localeProvider, [this](const auto&) {
        emit textsChanged();
        // The values carry words and number formats of the language too, so they have to be read
        // again along with the labels.
        emit valuesChanged();
    });
}

QString SessionStatsModel::downloadText() const {
    const auto& traffic = m_state.traffic;
    // Missing traffic goes on as no value, not as 0, which leaves the formatter able to tell an
    // unknown rate from an idle one.
    return formatTrafficSpeed(notificationLocalizations(container()),
                              traffic ? std::optional<std::int64_t>(traffic->down) : std::nullopt);
}

QString SessionStatsModel::uploadText() const {
    const auto& traffic = m_state.traffic;
    return formatTrafficSpeed(notificationLocalizations(container()),
                              traffic ? std::optional<std::int64_t>(traffic->up) : std::nullopt);
}

QString SessionStatsModel::receivedText() const {
    return formatTrafficBytes(notificationLocalizations(container()), m_state.sessionDown);
}

QString SessionStatsModel::sentText() const {
    return formatTrafficBytes(notificationLocalizations(container()), m_state.sessionUp);
}

QString SessionStatsModel::downloadLabel() const {
    return notificationLocalizations(container()).trafficDownload();
}

QString SessionStatsModel::uploadLabel() const {
    return notificationLocalizations(container()).trafficUpload();
}

QString SessionStatsModel::receivedLabel() const {
    return notificationLocalizations(container()).trafficReceived();
}

QString SessionStatsModel::sentLabel() const {
    return notificationLocalizations(container()).trafficSent();
}

QString SessionStatsModel::sessionLabel() const {
    return notificationLocalizations(container()).trafficThisSession();
}

void SessionStatsModel::setUiScale(qreal scale) {
    // The negated comparison also refuses NaN, for which scale <= 0 would be false. An accepted
    // NaN would differ from itself on each call and would spoil the ordering of the width cache's
    // keys.
    if (scale == m_uiScale || !(scale > 0)) {
        return;
    }
    m_uiScale = scale;
    emit textsChanged();
}

QFont SessionStatsModel::fontOf(int pixelSize, int weight) const {
    // The bundled text family: its digits share one advance, so a changing rate does not jitter.
    return textFont(pixelSize * m_uiScale, weight);
}

QFont SessionStatsModel::labelFont() const {
    return fontOf(kLabelSize, kLabelWeight);
}

QFont SessionStatsModel::valueFont() const {
    return fontOf(kValueSize, kValueWeight);
}

// The cache is shared by all instances and has no lock, which is why calls must stay on one
// thread. An entry is kept for each language and scale pair for as long as the process runs.
qreal SessionStatsModel::columnWidth() const {
    const AppLocalizations& catalogue = notificationLocalizations(container());
    // The texts and fonts follow from the language and the scale alone, and every layout pass of
    // both screens asks: each pair is measured once for the process (on the window's thread only).
    static std::map<std::pair<QString, qreal>, qreal> measured;
    auto key = std::make_pair(catalogue.localeName(), m_uiScale);
    if (const auto found = measured.find(key); found != measured.end()) {
        return found->second;
    }
    // The styles' sizes go in unscaled: the text scale is applied once, as the cells draw them.
    QFont label = labelFont();
    // labelFont and valueFont already include the UI scale, and homeStatColumnWidth multiplies by
    // it again. At 1.5 the label goes in as 9 and is measured at 14 (13.5 rounded); without this
    // reset the scale would count twice.
    label.setPixelSize(kLabelSize);
    QFont value = valueFont();
    value.setPixelSize(kValueSize);
    // The UI scale serves both as the text scale and as s, so at 1.5 the minimum column also
    // grows, from 114 to 171.
    const qreal width = homeStatColumnWidth(label, homeStatLabels(catalogue), m_uiScale, value,
                                            homeStatWidestValues(catalogue), m_uiScale, measureTextWidth);
    measured.emplace(std::move(key), width);
    return width;
}

qreal SessionStatsModel::statsWidth(qreal windowWidth) const {
    // The window width is compared with the grid limit as it is, without the UI scale, while the
    // gap between columns does grow with it.
    return homeSessionStatsWidth(columnWidth(), homeStatsAreGrid(windowWidth), m_uiScale);
}

bool SessionStatsModel::fitsTwoColumns(qreal offeredWidth) const {
    return homeStatsFitTwoColumns(offeredWidth, columnWidth(), m_uiScale);
}

} // namespace tarvel
