import QtQuick
import Tarvel.App

// The window's one maker of dialogs and pages: the flows ask for them by kind. Every dialog is
// named here by its type, so a renamed or missing one fails when the host loads; each is made
// when it is asked for and goes after it closed.
AppDialogHost {
    id: host

    dialogs: [
        DialogEntry { kind: AppDialogHost.Protection; ProtectionDialog {} },
        DialogEntry { kind: AppDialogHost.PrivilegedInstall; PrivilegedInstallDialog {} },
        DialogEntry { kind: AppDialogHost.RemovalConfirm; RemovalConfirmDialog {} },
        DialogEntry { kind: AppDialogHost.UninstallDone; UninstallDoneDialog {} },
        DialogEntry { kind: AppDialogHost.AddSubscription; AddSubscriptionDialog {} },
        DialogEntry { kind: AppDialogHost.EditSubscription; EditSubscriptionDialog {} },
        DialogEntry { kind: AppDialogHost.SubscriptionRemove; SubscriptionCardMenuRemoveDialog {} },
        DialogEntry { kind: AppDialogHost.SubscriptionRefusal; SubscriptionRefusalDialog {} },
        DialogEntry { kind: AppDialogHost.InsecureSubscription; InsecureSubscriptionDialog {} },
        DialogEntry { kind: AppDialogHost.DeepLinkAdd; DeepLinkAddDialog {} },
        DialogEntry { kind: AppDialogHost.FormatHelp; FormatHelpDialog {} }
    ]

    onPageRequested: (request) => {
        switch (request.kind) {
        case AppDialogHost.ServersPage:
            request.page = Servers.openServers(request.from, request.properties)
            break
        case AppDialogHost.QrScanPage:
            request.page = Pages.open(request.from, Qt.createComponent("../routes/qr_scan/QrScanScreen.qml"), request.properties, false)
            break
        }
    }
}
