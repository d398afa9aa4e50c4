#pragma once

#include "subscription/subscription_profile.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarvel {

/// Tells the user once about each headline a subscription gets (refused, expired, used up, ending
/// soon): a headline is announced again only after the profile had another one or none in between.
/// Built per run; `run` works on its own copy.
class SubscriptionAnnouncer {
public:
    /// Event parameters in the order they are reported.
    using EventParams = QList<QPair<QString, QString>>;
    /// Profile id to the key of the headline last announced for it.
    using Notices = QMap<QString, QString>;

    struct Headline {
        EventParams eventParams;
        /// Stable across languages; what the stored notices remember.
        QString key;
        QString text;

        bool operator==(const Headline&) const = default;
    };

    struct Announcement {
        EventParams eventParams;
        QString key;
        /// The profile's name.
        QString name;
        QString text;

        bool operator==(const Announcement&) const = default;
    };

    using ProfileLoader = std::function<QCoro::Task<QList<SubscriptionProfile>>()>;
    using HeadlineOf = std::function<std::optional<Headline>(const SubscriptionProfile&)>;
    using NoticeLoader = std::function<QCoro::Task<Notices>()>;
    using NoticeSaver = std::function<QCoro::Task<void>(Notices)>;
    using Announce =
        std::function<void(const QString& name, const QString& text, const QString& key, const EventParams& params)>;

    SubscriptionAnnouncer(ProfileLoader loadProfiles, HeadlineOf headlineOf, NoticeLoader loadNotices,
                          NoticeSaver saveNotices, Announce announce);

    /// Never fails: a failure ends the run without saving, so its announcements come again next run.
    [[nodiscard]] QCoro::Task<void> run() const;

private:
    static QCoro::Task<void> announce(SubscriptionAnnouncer self);
    QCoro::Task<void> steps() const;

    ProfileLoader m_loadProfiles;
    HeadlineOf m_headlineOf;
    NoticeLoader m_loadNotices;
    NoticeSaver m_saveNotices;
    Announce m_announce;
};

} // namespace tarvel
