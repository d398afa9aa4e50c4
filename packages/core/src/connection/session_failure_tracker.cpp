#include "connection/session_failure_tracker.h"

#include "subscription/subscription_refusals.h"

#include <utility>

namespace tarvel {

SessionFailureTracker::SessionFailureTracker(RequestRefresh requestRefresh, std::shared_ptr<Clock> clock,
                                             Duration refreshQuietTime)
    : m_requestRefresh(std::move(requestRefresh)), m_clock(std::move(clock)), m_refreshQuietTime(refreshQuietTime) {}

SubscriptionRefreshTicket SessionFailureTracker::refreshStarted(const QString& profileId) {
    return SubscriptionRefreshTicket{profileId, takeStamp()};
}

void SessionFailureTracker::refreshSucceeded(const SubscriptionRefreshTicket& ticket) {
    answer(ticket, std::nullopt);
}

void SessionFailureTracker::refreshRefused(const SubscriptionRefreshTicket& ticket, const QString& code) {
    if (isSessionRefusal(code)) {
        answer(ticket, code);
    }
}

void SessionFailureTracker::answer(const SubscriptionRefreshTicket& ticket, const std::optional<QString>& code) {
    if (ticket.profileId != m_sessionProfile) {
        return;
    }
    // An older refresh answering after a newer one does not overrule it.
    if (ticket.sequence < m_refusalStamp) {
        return;
    }
    m_refusalCode = code;
    m_refusalStamp = ticket.sequence;
    update();
}

void SessionFailureTracker::sessionChanged(const std::optional<QString>& profileId, std::optional<bool> exitAnswers,
                                           const std::optional<QString>& storedCode) {
    if (profileId == m_sessionProfile) {
        return;
    }
    m_sessionProfile = profileId;
    m_refusalCode = storedCode && isSessionRefusal(*storedCode) ? storedCode : std::nullopt;
    m_refusalStamp = 0;
    m_exitAnswers = exitAnswers;
    m_lastVerdict = exitAnswers;
    m_verdictStamp = exitAnswers ? takeStamp() : 0;
    resetEpisode();
    update();
}

void SessionFailureTracker::exitVerdict(bool answered) {
    if (!m_sessionProfile) {
        return;
    }
    m_exitAnswers = answered;
    m_lastVerdict = answered;
    m_verdictStamp = takeStamp();
    if (answered) {
        resetEpisode();
    }
    update();
}

void SessionFailureTracker::exitAnswersChanged(std::optional<bool> exitAnswers) {
    if (!m_sessionProfile || exitAnswers == m_exitAnswers) {
        return;
    }
    m_exitAnswers = exitAnswers;
    update();
}

void SessionFailureTracker::failoverActed() {
    if (!m_sessionProfile) {
        return;
    }
    m_failoverStamp = takeStamp();
    update();
}

void SessionFailureTracker::failoverGaveUp() {
    if (!m_sessionProfile) {
        return;
    }
    m_failoverStamp = takeStamp();
    m_gaveUp = true;
    update();
}

void SessionFailureTracker::failoverRecovered() {
    if (!m_sessionProfile) {
        return;
    }
    resetEpisode();
    update();
}

void SessionFailureTracker::dispose() {
    m_changes.close();
}

void SessionFailureTracker::resetEpisode() {
    m_failoverStamp.reset();
    m_gaveUp = false;
    m_refreshAsked = false;
}

std::optional<SessionFailure> SessionFailureTracker::derive() const {
    if (!m_sessionProfile) {
        return std::nullopt;
    }
    // A refusal counts unless the exit answered after it was learnt.
    if (m_refusalCode && (m_lastVerdict != true || m_refusalStamp >= m_verdictStamp)) {
        if (isFinalRefusal(*m_refusalCode) || m_exitAnswers == false) {
            return SessionFailure{SessionFailureKind::subscriptionRefused, m_refusalCode};
        }
    }
    if (m_exitAnswers == false) {
        return SessionFailure{SessionFailureKind::exitNotAnswering, std::nullopt};
    }
    return std::nullopt;
}

void SessionFailureTracker::update() {
    auto failure = derive();
    if (failure != m_current) {
        m_current = failure;
        m_changes.add(failure);
    }
    maybeAskForRefresh();
}

void SessionFailureTracker::maybeAskForRefresh() {
    if (!m_sessionProfile || m_refreshAsked ||
        (m_current && m_current->kind == SessionFailureKind::subscriptionRefused)) {
        return;
    }
    const bool failingAfterFailover =
        m_failoverStamp && m_exitAnswers == false && m_lastVerdict == false && *m_failoverStamp < m_verdictStamp;
    if (!m_gaveUp && !failingAfterFailover) {
        return;
    }
    const QString profileId = *m_sessionProfile;
    const Timestamp now = m_clock->now();
    if (auto asked = m_askedAt.find(profileId);
        asked != m_askedAt.end() && Duration{now.micros() - asked->second.micros()} < m_refreshQuietTime) {
        return;
    }
    m_refreshAsked = true;
    m_askedAt[profileId] = now;
    if (m_requestRefresh) {
        m_requestRefresh(profileId);
    }
}

} // namespace tarvel
