/*
 * Posts the session's status and action words to an engine that also implements SessionNotice.
 * Changes of the summary or the language run one synchronous check, which forgets the posted words
 * when not connected and otherwise starts a detached coroutine. That coroutine waits for the
 * engine, reads the summary again and posts only words that differ from the last ones. Check and
 * coroutine share one PostedNotice.
 */
#include "data/session/session_notice_provider.h"

#include "base/detached.h"
#include "data/session/connection_summary.h"
#include "data/session/engine_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/notify/notification_localizations.h"
#include "i18n/app_localizations.h"
#include "texts/session_status_word.h"
#include "vpn_engine/session_notice.h"

namespace tarvel {

namespace {

/// The words last posted; forgotten whenever the session is not connected.
struct PostedNotice {
    std::optional<std::pair<QString, QString>> words;
};

QCoro::Task<void> postNotice(state::Ref ref, std::shared_ptr<PostedNotice> posted) {
    try {
        auto waiting = ref.future(engineProvider);
        const std::shared_ptr<VpnEngine> engine = co_await waiting;
        // An engine without the SessionNotice interface gives null here, and the coroutine ends
        // without posting.
        auto notice = std::dynamic_pointer_cast<SessionNotice>(engine);
        if (!notice || !ref.mounted()) {
            co_return;
        }
        // The summary may have moved on while the engine was awaited.
        const ConnectionSummary summary = ref.read(connectionSummaryProvider);
        if (summary.state != EngineState::connected) {
            co_return;
        }
        const AppLocalizations& catalogue = notificationLocalizations(ref);
        const QString status =
            sessionStatusWord(catalogue, summary.state, summary.exitNode, summary.exitSilent, summary.failure);
        std::pair<QString, QString> words{catalogue.sessionActionDisconnect(), status};
        // Both words are compared as a pair, so a language change that alters only the action word
        // is still posted.
        if (posted->words == words) {
            co_return;
        }
        // Stored before the wait, so another coroutine that arrives meanwhile with the same words
        // finds them here and does not post them again.
        posted->words = words;
        auto updating = notice->updateSessionNotice(words.first, words.second);
        co_await updating;
    } catch (...) {
        // A missed notice update is repaired by the next change.
    }
}

} // namespace

const state::Provider<state::NoValue> sessionNoticeProvider{"sessionNoticeProvider", [](state::Ref ref) {
    auto posted = std::make_shared<PostedNotice>();
    auto refresh = [ref, posted] {
        ConnectionSummary summary;
        try {
            summary = ref.read(connectionSummaryProvider);
        } catch (...) {
            return;
        }
        if (summary.state != EngineState::connected) {
            // Without this, a session that reconnects to the same exit in the same language would
            // produce equal words and get no notice.
            posted->words.reset();
            return;
        }
        startDetached(postNotice(ref, posted), QStringLiteral("session notice"));
    };
    ref.listen(connectionSummaryProvider, [refresh](const auto&, const auto&) { refresh(); }, true);
    ref.listen(localeProvider, [refresh](const auto&, const auto&) { refresh(); });
    return state::NoValue();
}};

} // namespace tarvel
