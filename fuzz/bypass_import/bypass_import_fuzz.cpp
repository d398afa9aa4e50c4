// The bypass list's free-text import. Input: a first byte choosing the forced kind (or none), then
// the pasted text.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "bypass/bypass_import.h"

using namespace tarvel;

TARVEL_FUZZ_TARGET(bypass_import) {
    if (input.isEmpty()) {
        return;
    }
    const auto choice = static_cast<unsigned char>(input.front()) % (allBypassKinds.size() + 1);
    const std::optional<BypassKind> forced =
        choice < allBypassKinds.size() ? std::optional<BypassKind>(allBypassKinds[choice]) : std::nullopt;
    (void)parseBypassInput(QString::fromUtf8(input.mid(1)), forced);
}
