#pragma once

#include "state/state.h"

namespace tarvel {

/// True while the engine's fail-closed block holds all traffic; set by the engine's callback.
class TrafficBlockedNotifier : public state::Notifier<bool> {
public:
    bool build() override { return false; }
    void set(bool blocked) { setState(blocked); }
};

/// True while that block is held until a session returns (kill switch on); set by the same
/// callback.
class TrafficBlockHeldNotifier : public state::Notifier<bool> {
public:
    bool build() override { return false; }
    void set(bool held) { setState(held); }
};

} // namespace tarvel
