import QtQuick
import Tarvel.App

// The application root's outermost wrapper: shows its content unchanged and, while it lives,
// adds the subscriptions that the brand's "add" links name, after the user confirms.
Item {
    id: scope

    default property alias content: body.data
    /// Made once, when the scope starts: it subscribes to the links with the brand's scheme then.
    property DeepLinkScopeModel deepLinks: null

    objectName: "deep-link-scope"

    Component.onCompleted: {
        if (SubscriptionsContext.attached)
            scope.deepLinks = SubscriptionsContext.deepLinks(scope)
    }

    Item {
        id: body
        anchors.fill: parent
    }
}
