#pragma once

#include "base/clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tarvel {

/// The time since `start` as hours (not wrapped at 24), minutes and seconds, each at least two
/// digits: "25:03:07". A clock earlier than the start reads "00:00:00".
[[nodiscard]] QString formatSessionUptime(Timestamp start, Timestamp now);

/// The session clock behind `SessionUptimeBadge`: the running time of a session, read from the
/// clock when made and then every second until it is destroyed.
class SessionUptime final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell's view model")

    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    static constexpr Duration kTick = std::chrono::seconds(1);

    SessionUptime(Timestamp start, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~SessionUptime() override;

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] Timestamp start() const { return m_start; }

signals:
    void textChanged();

private:
    void refresh();

    Timestamp m_start;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TimerHandle> m_timer;
    QString m_text;
};

} // namespace tarvel
