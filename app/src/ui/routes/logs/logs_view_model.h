#pragma once

#include "base/clock.h"
#include "data/logs/log_entry.h"
#include "data/logs/log_level.h"
#include "state/view_model.h"
#include "ui/routes/logs/log_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace tarvel {

class AppLocalizations;

/// The logs page: both logs merged newest first under the stored level, the copy control, the
/// clear button and the note about the log's file. Watching the core log keeps it collected
/// while the page lives.
class LogsViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by RoutesContext")

    Q_PROPERTY(tarvel::LogListModel* entries READ entries CONSTANT)
    /// The level's name; "info" while the stored level loads.
    Q_PROPERTY(QString filter READ filter NOTIFY changed)
    Q_PROPERTY(bool listShown READ listShown NOTIFY changed)
    /// Why the list is empty; empty text while it is not.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    /// The copy control is a menu (with or without the core's lines) rather than a plain button.
    Q_PROPERTY(bool copyIsAChoice READ copyIsAChoice NOTIFY changed)
    Q_PROPERTY(bool copyEnabled READ listShown NOTIFY changed)
    Q_PROPERTY(bool clearEnabled READ clearEnabled NOTIFY changed)
    /// The application log is kept in a file.
    Q_PROPERTY(bool noteShown READ noteShown NOTIFY changed)

public:
    /// A model for `view`, which owns it; its copy reports to that view.
    explicit LogsViewModel(state::ProviderContainer& container, QQuickItem* view = nullptr);
    ~LogsViewModel() override;

    [[nodiscard]] LogListModel* entries() { return &m_entries; }
    [[nodiscard]] QString filter() const { return logLevelName(m_filter); }
    [[nodiscard]] bool listShown() const { return !m_entries.rows().isEmpty(); }
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] bool copyIsAChoice() const;
    [[nodiscard]] bool clearEnabled() const { return !m_app.empty() || !m_core.empty(); }
    [[nodiscard]] bool noteShown() const { return m_hasSink; }

    /// A tap on the chip of `level` (also the selected one): the level is published and stored.
    Q_INVOKABLE void choose(const QString& level);
    /// Puts what is shown on the clipboard, the core's lines only with `includeCore`, and says so.
    Q_INVOKABLE void copy(bool includeCore);
    /// Empties both logs and erases the log's file.
    Q_INVOKABLE void clear();

signals:
    void changed();

private:
    void rebuild();
    [[nodiscard]] const AppLocalizations& texts() const;

    QPointer<QQuickItem> m_view;
    LogListModel m_entries;
    std::shared_ptr<Clock> m_clock;
    const AppLocalizations* m_texts = nullptr;
    std::vector<LogEntry> m_app;
    std::vector<LogEntry> m_core;
    /// Each entry's key on screen, in the order of its log; keys come from one count, so the two
    /// logs never share one.
    std::vector<quint64> m_appKeys;
    std::vector<quint64> m_coreKeys;
    quint64 m_nextKey = 1;
    LogLevel m_filter = LogLevel::info;
    bool m_hasSink = false;
    bool m_ready = false;
};

} // namespace tarvel
