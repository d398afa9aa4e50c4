/*
 * Keeps the shell's view in step with the providers: each watch in the constructor stores a value
 * in a member and then emits or runs the update steps that depend on it. A changed status leads on
 * to the measures, because the font factor of the rail's status word depends on the word, while
 * the corner depends on both the selected destination and the connection state. Requests from the
 * view, such as a selection or a home tap, go out to notifiers, and a selection comes back through
 * its watch.
 */
#include "ui/shell/shell_model.h"

#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/appearance/hero_paw_cursors_notifier.h"
#include "data/settings/locale_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/notify/notification_localizations.h"
#include "data/session/session_failure_providers.h"
#include "i18n/app_localizations.h"
#include "texts/session_status_word.h"
#include "theme/layout_tokens.h"
#include "theme/text_style.h"
#include "ui/connection/session_tone.h"
#include "ui/home/cat_easter_egg_controller.h"
#include "ui/home/home_session_stats_fit.h"
#include "ui/home/session_uptime_badge.h"

#include <QQuickItem>

namespace tarvel {

namespace {

// Indices from the view and selectedIndex both count in this order, so it must match the order of
// shellDestinations: index 1 is subscriptions in both.
const std::vector<NavId> kOrder{NavId::home, NavId::subscriptions, NavId::settings};

const TypeScale& typeScale() {
    // Built once, on first use. Only the label styles are read from it, to measure widths, so a
    // default colour is enough.
    static const TypeScale scale = TypeScale::material2021(Color{});
    return scale;
}

} // namespace

std::vector<ShellDestination> shellDestinations(const AppLocalizations& catalogue) {
    return {
        {NavId::home, QString(QChar(0xF00D)), catalogue.navHome()},
        {NavId::subscriptions, QString(QChar(0xEF36)), catalogue.navSubscriptions()},
        {NavId::settings, QString(QChar(0xEE58)), catalogue.navSettings()},
    };
}

ShellModel::ShellModel(state::ProviderContainer& container, QObject* parent, TextMeasurer measure)
    : ViewModel(container, parent), m_measure(std::move(measure)), m_stats(new SessionStatsModel(container, this)) {
    // Read ahead of the watches, so that the clock is there whenever updateCorner builds an
    // uptime.
    m_clock = container.read(wallClockProvider);
    watch(navSelectionProvider, [this](const NavId& id) {
        m_selected = id;
        emit selectionChanged();
        updateCorner();
    });
    watch(connectionStateProvider, [this](const state::AsyncValue<ConnectionUiState>& value) {
        // Empty while the async value holds nothing; updateStatus then counts the engine as
        // disconnected and updateCorner hides the corner.
        m_state = value.value();
        updateStatus();
        updateCorner();
    });
    watch(currentSessionFailureProvider, [this](const std::optional<SessionFailure>& failure) {
        m_failure = failure;
        updateStatus();
    });
    watch(brandConfigProvider, [this](const BrandConfig& brand) {
        m_mascotEasterEgg = brand.features.mascotEasterEgg;
        emit brandChanged();
    });
    watch(heroPawCursorsProvider, [this](const state::AsyncValue<std::shared_ptr<HeroPawCursors>>& value) {
        // Either layer can be empty: no value yet, or a value that is a null pointer. Both end as
        // null in m_cursors, and applyHomeCursor then uses the pointing hand.
        const auto held = value.value();
        m_cursors = held ? *held : nullptr;
        emit cursorsChanged();
    });
    watch(localeProvider, [this](const auto&) {
        emit textsChanged();
        updateStatus();
        // Called here as well because updateStatus returns early when the word and tone stay the
        // same, although the labels that set the rail's width may have changed with the language.
        updateMeasures();
    });
}

ShellModel::~ShellModel() = default;

QVariantList ShellModel::destinations() const {
    QVariantList list;
    for (const ShellDestination& destination : shellDestinations(notificationLocalizations(container()))) {
        list.append(QVariantMap{{QStringLiteral("id"), navIdName(destination.id)},
                                {QStringLiteral("icon"), destination.icon},
                                {QStringLiteral("label"), destination.label}});
    }
    return list;
}

int ShellModel::selectedIndex() const {
    return selectedNavIndex(kOrder, m_selected);
}

void ShellModel::setUiScale(qreal scale) {
    // The negated comparison refuses NaN along with zero and negative scales, since NaN > 0 is
    // false.
    if (scale == m_uiScale || !(scale > 0)) {
        return;
    }
    m_uiScale = scale;
    updateMeasures();
}

void ShellModel::select(int index) {
    // With three destinations 0 to 2 pass, while -1 and 3 are ignored.
    if (index < 0 || index >= static_cast<int>(kOrder.size())) {
        return;
    }
    // m_selected is left alone here. The watch on navSelectionProvider sets it and emits
    // selectionChanged, so a selection made elsewhere takes the same path.
    container().notifier(navSelectionProvider)->setState(kOrder[static_cast<std::size_t>(index)]);
}

void ShellModel::registerHomeTap() {
    if (!m_mascotEasterEgg) {
        return;
    }
    container().notifier(catEasterEggProvider)->registerHeroTap();
}

void ShellModel::applyHomeCursor(QQuickItem* item, bool pressed) const {
    if (!item) {
        return;
    }
    if (!m_cursors) {
        item->setCursor(QCursor(Qt::PointingHandCursor));
        return;
    }
    item->setCursor(pressed ? m_cursors->closed() : m_cursors->open());
}

bool ShellModel::railFor(qreal width) const {
    return navigationTypeForWidth(width) == NavigationType::rail;
}

bool ShellModel::statsFitOverlay(qreal width, qreal height, qreal textScale, qreal statsWidth) const {
    return homeSessionStatsFitOverlay(QSizeF(width, height), textScale, statsWidth);
}

void ShellModel::updateStatus() {
    const EngineState engine = m_state ? m_state->state : EngineState::disconnected;
    const bool silent = m_state && m_state->exitAnswers == false;
    const std::optional<QString> exitNode = m_state ? m_state->exitNode : std::nullopt;
    QString word = sessionStatusWord(notificationLocalizations(container()), engine, exitNode, silent, m_failure);
    const Tone::Value tone = sessionToneFor(engine, exitNode, silent, m_failure);
    // A change in either one alone is enough to go on and emit.
    if (word == m_statusWord && tone == m_statusTone) {
        return;
    }
    m_statusWord = std::move(word);
    m_statusTone = tone;
    emit statusChanged();
    // The new word may need more or less room than the last one, which can change the font factor.
    updateMeasures();
}

void ShellModel::updateMeasures() {
    QStringList labels;
    for (const ShellDestination& destination : shellDestinations(notificationLocalizations(container()))) {
        labels << destination.label;
    }
    // The width follows from the labels and the scale alone. A long status word shrinks its own
    // font factor and does not widen the rail.
    const qreal width = navRailWidthFor(labels, m_uiScale, typeScale().labelMedium, m_uiScale, m_measure);
    const double needed = widestWordWidth(m_statusWord, typeScale().labelSmall, m_uiScale, m_measure);
    // The word gets the rail's width less 28 scaled units: a width of 98 at scale 1 leaves 70, and
    // a width of 196 at scale 2 leaves 140.
    const qreal fontScale = railStatusFontScale(width - 28 * m_uiScale, needed);
    if (width == m_railWidth && fontScale == m_statusFontScale) {
        return;
    }
    m_railWidth = width;
    m_statusFontScale = fontScale;
    emit measuresChanged();
}

void ShellModel::updateCorner() {
    const bool shown = m_selected == NavId::home && m_state && m_state->state == EngineState::connected &&
                       m_state->sessionStart.has_value();
    if (!shown) {
        if (m_uptime) {
            // The QPointer turns null with the deletion, so cornerShown and uptime already give
            // the hidden state when cornerChanged goes out.
            delete m_uptime.data();
            emit cornerChanged();
        }
        return;
    }
    const Timestamp start = *m_state->sessionStart;
    // State updates within one session keep the running uptime object; only a different start
    // replaces it.
    if (m_uptime && m_uptime->start() == start) {
        return;
    }
    // Deleting null does nothing, so a first session needs no case of its own.
    delete m_uptime.data();
    m_uptime = new SessionUptime(start, m_clock, this);
    emit cornerChanged();
}

} // namespace tarvel
