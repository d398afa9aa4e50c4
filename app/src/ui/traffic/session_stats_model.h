#pragma once

#include "connection/connection_ui_state.h"
#include "state/view_model.h"
#include "ui/traffic/home_session_stats_layout.h"

#include <QFont>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The four statistics of the running session (download and upload rate, bytes received and
/// sent) with their labels, and the column width they need in the current language and scale.
/// The label and value fonts are the ones the widths were measured with.
class SessionStatsModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen's view model")

    Q_PROPERTY(QString downloadText READ downloadText NOTIFY valuesChanged)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY valuesChanged)
    Q_PROPERTY(QString receivedText READ receivedText NOTIFY valuesChanged)
    Q_PROPERTY(QString sentText READ sentText NOTIFY valuesChanged)
    Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY textsChanged)
    Q_PROPERTY(QString uploadLabel READ uploadLabel NOTIFY textsChanged)
    Q_PROPERTY(QString receivedLabel READ receivedLabel NOTIFY textsChanged)
    Q_PROPERTY(QString sentLabel READ sentLabel NOTIFY textsChanged)
    /// The block's accessible name.
    Q_PROPERTY(QString sessionLabel READ sessionLabel NOTIFY textsChanged)
    /// The UI scale s in force (the screen binds the theme's).
    Q_PROPERTY(qreal uiScale READ uiScale WRITE setUiScale NOTIFY textsChanged)
    Q_PROPERTY(QFont labelFont READ labelFont NOTIFY textsChanged)
    Q_PROPERTY(QFont valueFont READ valueFont NOTIFY textsChanged)
    Q_PROPERTY(qreal columnWidth READ columnWidth NOTIFY textsChanged)

public:
    explicit SessionStatsModel(state::ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString downloadText() const;
    [[nodiscard]] QString uploadText() const;
    [[nodiscard]] QString receivedText() const;
    [[nodiscard]] QString sentText() const;
    [[nodiscard]] QString downloadLabel() const;
    [[nodiscard]] QString uploadLabel() const;
    [[nodiscard]] QString receivedLabel() const;
    [[nodiscard]] QString sentLabel() const;
    [[nodiscard]] QString sessionLabel() const;
    [[nodiscard]] qreal uiScale() const { return m_uiScale; }
    void setUiScale(qreal scale);
    [[nodiscard]] QFont labelFont() const;
    [[nodiscard]] QFont valueFont() const;
    [[nodiscard]] qreal columnWidth() const;

    /// The width the statistics take: one column, or two and their gap in the grid layout (a
    /// window narrower than 600). The home screen asks it whether they fit beside the power button.
    Q_INVOKABLE qreal statsWidth(qreal windowWidth) const;
    /// Whether two columns fit in `offeredWidth` in the grid layout.
    Q_INVOKABLE bool fitsTwoColumns(qreal offeredWidth) const;

signals:
    void valuesChanged();
    void textsChanged();

private:
    [[nodiscard]] QFont fontOf(int pixelSize, int weight) const;

    ConnectionUiState m_state;
    qreal m_uiScale = 1;
};

} // namespace tarvel
