/*
 * Awaits a save and turns any failure into one exception type; an ExclusionSaveException passes
 * through unchanged, so it is not wrapped twice.
 */
#include "data/exclusions/serialized_exclusion_mutations.h"

#include "base/detached.h"
#include "data/exclusions/exclusion_save_exception.h"

namespace tarvel {

QCoro::Task<void> persistExclusionChange(std::function<QCoro::Task<void>()> action) {
    try {
        auto saving = action();
        co_await saving;
    } catch (const ExclusionSaveException&) {
        throw;
    } catch (...) {
        throw ExclusionSaveException(std::current_exception(), detail::describeCurrentException().toStdString());
    }
}

} // namespace tarvel
