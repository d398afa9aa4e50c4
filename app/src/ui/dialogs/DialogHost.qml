import QtQuick
import Tarvel.App

// The window's one maker of dialogs and pages: the flows ask for them by kind. Every dialog is
// named here by its address, so its types load when it is first asked for, not with the window;
// each is made when it is asked for and goes after it closed.
AppDialogHost {
    id: host

    dialogs: [
        DialogEntry { kind: AppDialogHost.Protection; source: "../protection/ProtectionDialog.qml" },
        DialogEntry { kind: AppDialogHost.PrivilegedInstall; source: "../protection/PrivilegedInstallDialog.qml" },
        DialogEntry { kind: AppDialogHost.RemovalConfirm; source: "../protection/RemovalConfirmDialog.qml" },
        DialogEntry { kind: AppDialogHost.UninstallDone; source: "../protection/UninstallDoneDialog.qml" },
        DialogEntry { kind: AppDialogHost.AddSubscription; source: "../subscriptions/AddSubscriptionDialog.qml" },
        DialogEntry { kind: AppDialogHost.EditSubscription; source: "../subscriptions/EditSubscriptionDialog.qml" },
        DialogEntry { kind: AppDialogHost.SubscriptionRemove; source: "../subscriptions/SubscriptionCardMenuRemoveDialog.qml" },
        DialogEntry { kind: AppDialogHost.SubscriptionRefusal; source: "../subscriptions/SubscriptionRefusalDialog.qml" },
        DialogEntry { kind: AppDialogHost.InsecureSubscription; source: "../subscriptions/InsecureSubscriptionDialog.qml" },
        DialogEntry { kind: AppDialogHost.DeepLinkAdd; source: "../subscriptions/DeepLinkAddDialog.qml" },
        DialogEntry { kind: AppDialogHost.FormatHelp; source: "../launch/FormatHelpDialog.qml" }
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
