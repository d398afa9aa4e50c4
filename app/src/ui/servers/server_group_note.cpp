/*
 * Maps a group's kind to its note; cardOf turns the missing note of a selector into an empty
 * string.
 */
#include "ui/servers/server_group_note.h"

#include "i18n/app_localizations.h"

namespace tarvel {

std::optional<QString> serverGroupNote(const AppLocalizations& catalogue, ProxyGroupKind kind) {
    switch (kind) {
    case ProxyGroupKind::selector:
        return std::nullopt;
    case ProxyGroupKind::urlTest:
        return catalogue.serversNoteUrlTest();
    case ProxyGroupKind::fallback:
        return catalogue.serversNoteFallback();
    case ProxyGroupKind::loadBalance:
        return catalogue.serversNoteLoadBalance();
    case ProxyGroupKind::relay:
        return catalogue.serversNoteRelay();
    case ProxyGroupKind::other:
        // Shares the return below with values outside the enumerators; without a default label,
        // compilers can warn about an unhandled kind.
        break;
    }
    return catalogue.serversNoteOther();
}

} // namespace tarvel
