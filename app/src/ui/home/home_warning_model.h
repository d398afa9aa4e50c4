#pragma once

#include "state/view_model.h"
#include "ui/home/home_actions.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

class AppLocalizations;

/// What one of the home screen's warning pills shows: nothing while its condition does not hold,
/// else the chip's label and caption and the explainer's texts, with a remedy when it has one.
class HomeWarningModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's view model")

    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString dismissLabel READ dismissLabel NOTIFY changed)
    /// Empty without a remedy.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed)

public:
    /// What the pill shows; `shown` false shows nothing whatever the texts say.
    struct Content {
        bool shown = false;
        QString label;
        QString caption;
        QString title;
        QString body;
        QString dismiss;
        QString action;

        bool operator==(const Content&) const = default;
    };

    explicit HomeWarningModel(state::ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_content.shown; }
    [[nodiscard]] QString label() const { return m_content.label; }
    [[nodiscard]] QString caption() const { return m_content.caption; }
    [[nodiscard]] QString title() const { return m_content.title; }
    [[nodiscard]] QString body() const { return m_content.body; }
    [[nodiscard]] QString dismissLabel() const { return m_content.dismiss; }
    [[nodiscard]] QString actionLabel() const { return m_content.action; }
    [[nodiscard]] bool hasAction() const { return m_content.shown && !m_content.action.isEmpty(); }
    [[nodiscard]] const Content& content() const { return m_content; }

    /// The explainer's remedy, run once the dialog has closed.
    Q_INVOKABLE virtual void runAction();

signals:
    void changed();

protected:
    /// Works the content out again from what the pill watches.
    virtual void update() = 0;
    /// Starts following the language; call last in the subclass's constructor, once what
    /// `update` reads is set.
    void ready();
    /// `update` once ready; what the subclass watches calls this.
    void refresh();
    void show(Content content);
    [[nodiscard]] const AppLocalizations& texts() const;

private:
    Content m_content;
    bool m_ready = false;
};

} // namespace tarvel
