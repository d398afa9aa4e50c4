/*
 * Holds the chosen kind and the typed value of the dialog, and on save parses the value as that
 * kind and passes the resulting rules to the base class's save operation. The kind is kept as an
 * index into the list that also supplies the labels, so a label's position selects its kind.
 */
#include "ui/routes/bypass_rules/bypass_add_as_type_view_model.h"

#include "bypass/bypass_import.h"
#include "i18n/app_localizations.h"

namespace tarvel {

BypassAddAsTypeViewModel::BypassAddAsTypeViewModel(state::ProviderContainer& container, BypassSaveOperation save,
                                                   QObject* view, QObject* parent)
    : BypassPopupViewModel(container, std::move(save), view, parent) {}

BypassAddAsTypeViewModel::~BypassAddAsTypeViewModel() = default;

QStringList BypassAddAsTypeViewModel::kindLabels() {
    QStringList labels;
    for (BypassKind kind : allBypassKinds) {
        labels << clashType(kind);
    }
    return labels;
}

void BypassAddAsTypeViewModel::setKindIndex(int index) {
    // Rejecting out-of-range values such as -1 here keeps the lookup in kind() from throwing.
    if (index < 0 || index >= static_cast<int>(allBypassKinds.size()) || index == m_kindIndex) {
        return;
    }
    m_kindIndex = index;
    emit changed();
}

BypassKind BypassAddAsTypeViewModel::kind() const {
    return allBypassKinds.at(static_cast<std::size_t>(m_kindIndex));
}

void BypassAddAsTypeViewModel::setValue(const QString& value) {
    if (value == m_value) {
        return;
    }
    m_value = value;
    emit valueChanged();
}

void BypassAddAsTypeViewModel::save() {
    // A blank value or a save still under way is ignored silently; only text that yields no rule
    // sets a failure message.
    if (saving() || m_value.trimmed().isEmpty()) {
        return;
    }
    // The domain core refuses what does not suit the kind, and any value that would add fields
    // to the compiled rule line (a comma, a control character).
    const BypassImportResult parsed = parseBypassInput(m_value, kind());
    if (parsed.rules.isEmpty()) {
        setFailure(texts().bypassNotValid());
        return;
    }
    startSave(parsed.rules);
}

} // namespace tarvel
