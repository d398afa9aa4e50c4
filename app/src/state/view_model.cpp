#include "state/view_model.h"

namespace tarvel::state {

ViewModel::ViewModel(ProviderContainer& container, QObject* parent) : QObject(parent), m_container(container) {}

// Subscriptions end here, before QObject's teardown, so no callback reaches a half-destroyed view model.
ViewModel::~ViewModel() { m_subscriptions.clear(); }

} // namespace tarvel::state
