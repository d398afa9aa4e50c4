import QtQuick
import Tarvel.Ui

// Over the whole home screen: nothing until a peek runs, then the mascot rising out of the bottom
// edge. A tap on it sends it down early.
Item {
    id: root

    // A CatPeekOverlayModel.
    property var model

    anchors.fill: parent

    Binding { target: root.model; property: "overlayWidth"; value: root.width }
    Binding { target: root.model; property: "uiScale"; value: Theme.uiScale }
    // The box is sized from the drawing that ships, so a peek shows the share of it it means to.
    Binding { target: root.model; property: "mascotAspect"; value: mascot.aspect; when: mascot.aspect > 0 }

    Item {
        id: box
        objectName: "cat-easter-egg"
        visible: root.model.drawn
        width: root.model.mascotWidth
        height: root.model.boxHeight
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        clip: true

        BrandMascot {
            id: mascot
            objectName: "cat-easter-egg-mascot"
            asset: "assets/brand/logo-mark.svg"
            width: root.model.mascotWidth
            height: root.model.mascotHeight
            anchors.top: parent.top
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.model.tap()
        }
    }
}
