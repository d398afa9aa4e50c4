/*
 * Turns each state the watched provider reports into plain fields for QML, followed by one change
 * signal.
 */
#include "state/async_value_model.h"

#include "base/detached.h"

namespace tarvel::state {

AsyncValueModel::~AsyncValueModel() { m_subscription.cancel(); }

void AsyncValueModel::show(bool loading, std::optional<QVariant> value, std::exception_ptr error) {
    m_loading = loading;
    m_hasValue = value.has_value();
    m_value = value ? std::move(*value) : QVariant();
    m_error = error;
    m_errorText.clear();
    if (error) {
        // The describing call takes no argument, so the error must be the exception being handled.
        try {
            std::rethrow_exception(error);
        } catch (...) {
            m_errorText = tarvel::detail::describeCurrentException();
        }
    }
    emit changed();
}

} // namespace tarvel::state
