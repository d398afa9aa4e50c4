#pragma once

#include "vpn_engine/engine_exception.h"

namespace tarvel {

/// An `EngineException` raised for a failure of the core's REST controller or for a missing
/// controller session, with the same fields and text form. Without an HTTP status it means that no
/// controller session exists or that the core answered an unknown mode.
class EngineRestException : public EngineException {
  public:
    using EngineException::EngineException;
};

} // namespace tarvel
