/*
 * Compares each profile's current headline key with the stored one and announces the differences.
 * Announcements go out before the new keys are saved, so a failed save repeats them instead of
 * losing them. The key map is rebuilt on each run, which drops profiles that are gone.
 */
#include "data/subscriptions/subscription_announcer.h"

#include <utility>

namespace tarvel {

SubscriptionAnnouncer::SubscriptionAnnouncer(ProfileLoader loadProfiles, HeadlineOf headlineOf,
                                             NoticeLoader loadNotices, NoticeSaver saveNotices, Announce announce)
    : m_loadProfiles(std::move(loadProfiles)), m_headlineOf(std::move(headlineOf)),
      m_loadNotices(std::move(loadNotices)), m_saveNotices(std::move(saveNotices)), m_announce(std::move(announce)) {}

// The copy becomes a coroutine parameter, so the task stays valid after this announcer is
// destroyed.
QCoro::Task<void> SubscriptionAnnouncer::run() const {
    return announce(*this);
}

QCoro::Task<void> SubscriptionAnnouncer::announce(SubscriptionAnnouncer self) {
    try {
        auto task = self.steps();
        co_await task;
    } catch (...) {
        // Nothing saved: the same announcements come again on the next run.
    }
}

QCoro::Task<void> SubscriptionAnnouncer::steps() const {
    auto noticesTask = m_loadNotices();
    const Notices stored = co_await noticesTask;
    auto profilesTask = m_loadProfiles();
    const QList<SubscriptionProfile> profiles = co_await profilesTask;

    Notices fresh;
    QList<Announcement> queued;
    for (const auto& profile : profiles) {
        auto headline = m_headlineOf(profile);
        if (!headline) {
            // Leaving no entry in `fresh` forgets the old key, so the same headline counts as new
            // when it returns.
            continue;
        }
        fresh.insert(profile.id, headline->key);
        const auto known = stored.constFind(profile.id);
        if (known != stored.constEnd() && *known == headline->key) {
            continue;
        }
        queued.append(Announcement{headline->eventParams, headline->key, profile.name, headline->text});
    }
    for (const auto& a : queued) {
        m_announce(a.name, a.text, a.key, a.eventParams);
    }

    // Equal sizes and an unchanged match for each stored entry mean equal maps: {a: 1, b: 1}
    // against {a: 1} differs by size, {a: 1} against {a: 2} or {b: 1} is found by the loop.
    bool changed = fresh.size() != stored.size();
    for (auto it = stored.constBegin(); !changed && it != stored.constEnd(); ++it) {
        const auto now = fresh.constFind(it.key());
        changed = now == fresh.constEnd() || *now != it.value();
    }
    if (changed) {
        auto save = m_saveNotices(fresh);
        co_await save;
    }
}

} // namespace tarvel
