#pragma once

#include "bypass/bypass_import_result.h"
#include "ui/routes/bypass_rules/bypass_popup_view_model.h"

#include <QString>

namespace tarvel {

/// The paste sheet: the pasted text, what it would add (read again on every change, a large
/// text on a worker; only the newest text's reading is shown) and its save.
class BypassPasteViewModel : public BypassPopupViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by BypassViewModel")

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool previewShown READ previewShown NOTIFY changed)
    /// "Add N? M skipped": N the rules read (stored ones too), M the refused items.
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)

public:
    BypassPasteViewModel(state::ProviderContainer& container, BypassSaveOperation save, QObject* view,
                         QObject* parent = nullptr);
    ~BypassPasteViewModel() override;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] bool previewShown() const { return !m_result.isEmpty(); }
    [[nodiscard]] QString previewText() const;
    /// Not while saving, nor while the newest text is still being read; only with a rule.
    [[nodiscard]] bool addEnabled() const { return !saving() && !m_reading && !m_result.rules.isEmpty(); }
    [[nodiscard]] const BypassImportResult& result() const { return m_result; }
    /// Readings not finished yet, those of older texts included (whose results are dropped).
    [[nodiscard]] int readingsUnderWay() const { return m_readingsUnderWay; }

    Q_INVOKABLE void save();

signals:
    void textChanged();

private:
    static QCoro::Task<void> read(QPointer<BypassPasteViewModel> self, QString text, quint64 generation);

    QString m_text;
    BypassImportResult m_result;
    quint64 m_generation = 0;
    bool m_reading = false;
    int m_readingsUnderWay = 0;
};

} // namespace tarvel
