/*
 * Passes the page just the profile's id and name as its properties, and ignores what openPage
 * returns.
 */
#include "ui/servers/open_servers_page.h"

#include "ui/dialogs/app_dialog_host.h"

namespace tarvel {

void openServersPage(QQuickItem* from, const SubscriptionProfile& profile) {
    (void)openPage(from, AppDialogHost::PageKind::ServersPage,
                   {{QStringLiteral("id"), profile.id}, {QStringLiteral("name"), profile.name}});
}

} // namespace tarvel
