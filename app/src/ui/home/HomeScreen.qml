import QtQuick
import QtQuick.Window
import Tarvel.App
import Tarvel.Ui

// The first destination: the session's headline around the power button, the line under it, the
// warning pills and the TUN banner, the statistics and the traffic section where the layout puts
// them, the subscription in use, the version in the corner and the mascot's peek. It reports its
// scroll to the shell, whose corner hides while the page is scrolled.
Rectangle {
    id: screen

    property HomeViewModel homeModel: HomeContext.attached ? HomeContext.screen(screen) : null
    readonly property real s: Theme.uiScale

    color: Theme.canvas

    Binding { target: screen.homeModel; when: screen.homeModel !== null; property: "screenWidth"; value: screen.width }
    Binding { target: screen.homeModel; when: screen.homeModel !== null; property: "screenHeight"; value: screen.height }
    Binding { target: screen.homeModel; when: screen.homeModel !== null; property: "windowWidth"; value: screen.Window.width }
    Binding { target: screen.homeModel; when: screen.homeModel !== null; property: "uiScale"; value: Theme.uiScale }

    Loader {
        anchors.fill: parent
        active: screen.homeModel !== null
        sourceComponent: content
    }

    Component {
        id: content

        Item {
            id: page

            readonly property HomeViewModel m: screen.homeModel

            Column {
                anchors.fill: parent

                Flickable {
                    id: hero
                    objectName: "destination-home-scroll"
                    width: parent.width
                    height: Math.max(0, parent.height - below.height)
                    contentWidth: width
                    contentHeight: heroBox.height
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    onContentYChanged: ShellScroll.report(contentY)

                    Item {
                        id: heroBox
                        width: hero.width
                        height: Math.max(page.m.layout.compact ? Math.max(0, hero.height - 56) : 0,
                                         page.m.layout.heroTopPadding + sized.height + page.m.layout.heroBottomPadding)

                        // The column's size changes are eased; its content hangs from the top.
                        Item {
                            id: sized
                            x: 24
                            width: Math.max(0, heroBox.width - 48)
                            height: column.implicitHeight
                            y: page.m.layout.heroAtBottom ? heroBox.height - page.m.layout.heroBottomPadding - height
                                                          : page.m.layout.heroTopPadding
                            Behavior on height { NumberAnimation { duration: 550; easing.type: Easing.InOutCubic } }

                            Column {
                                id: column
                                objectName: "home-hero-column"
                                width: parent.width

                                HomeHeadline {
                                    objectName: "home-headline"
                                    width: parent.width
                                    text: page.m.headline
                                    color: Theme.tones[page.m.tone].ink
                                }
                                Item { width: 1; height: 8; visible: page.m.routingFeedbackShown }
                                RoutingModeFeedback {
                                    objectName: "home-routing-feedback"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: Math.min(implicitWidth, parent.width)
                                    model: page.m.routing
                                    visible: page.m.routingFeedbackShown
                                }
                                Item { width: 1; height: 22 * screen.s }
                                HeroPowerButton {
                                    id: power
                                    objectName: "home-power-button"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    heroState: page.m.heroState
                                    icon: page.m.heroIcon
                                    actionLabel: page.m.actionLabel
                                    size: page.m.layout.heroSize
                                    actionLabelPlacement: page.m.layout.labelAbove ? Hero.Above : Hero.Below
                                    onTapped: page.m.tap()
                                }
                                Item { width: 1; height: 4 }
                                HeroSubLabel {
                                    width: parent.width
                                    text: page.m.subLabel
                                    maxWidth: page.m.layout.subLabelMaxWidth
                                }
                                Item { width: 1; height: 16; visible: page.m.dnsFallbackEngaged }
                                EmergencyChannelBadge {
                                    width: parent.width
                                    warning: page.m.emergencyChannel
                                    visible: page.m.dnsFallbackEngaged && warning.shown
                                }
                                TrafficBlockedBadge { width: parent.width; warning: page.m.trafficBlocked }
                                DnsCaptureBadge { width: parent.width; warning: page.m.dnsCapture }
                                SystemProxyBadge { width: parent.width; warning: page.m.systemProxy }
                                ExitSilentBadge { width: parent.width; warning: page.m.exitSilent }
                                PrivateDnsBadge { width: parent.width; warning: page.m.privateDns }
                                SubscriptionHealthBadge { width: parent.width }
                                TunRecoveryBanner { width: parent.width; bannerModel: page.m.tunBanner }
                                Item { width: 1; height: 16 * screen.s; visible: page.m.layout.statsUnderButton }
                                HomeSessionStats {
                                    objectName: "home-session-stats-below"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    visible: page.m.layout.statsUnderButton
                                    height: visible ? implicitHeight : 0
                                    statsModel: page.m.section.stats
                                    offeredWidth: parent.width
                                }
                                Item { width: 1; height: 16; visible: page.m.layout.chartInColumn }
                                HomeTrafficSection {
                                    objectName: "home-traffic-section-column"
                                    width: parent.width
                                    visible: page.m.layout.chartInColumn
                                    height: visible ? implicitHeight : 0
                                    sectionModel: page.m.section
                                    chartHeight: page.m.layout.chartHeight
                                    statsBelow: page.m.layout.sectionStats
                                }
                            }
                        }
                    }
                }

                // Below the hero area: kept in place (not seen) while disconnected, so the button
                // does not jump when the session connects.
                Item {
                    id: below
                    width: parent.width
                    visible: page.m.layout.sectionBelow
                    height: visible ? belowSection.implicitHeight + 8 + 20 * screen.s : 0

                    HomeTrafficSection {
                        id: belowSection
                        objectName: "home-traffic-section"
                        x: 24
                        y: 8
                        width: Math.max(0, parent.width - 48)
                        height: implicitHeight
                        opacity: page.m.layout.sectionSeen ? 1 : 0
                        enabled: page.m.layout.sectionSeen
                        sectionModel: page.m.section
                        chartHeight: page.m.layout.chartHeight
                        statsBelow: page.m.layout.sectionStats
                    }
                }
            }

            ConnectedSubLabel {
                x: 24
                y: 16
                visible: page.m.connected && page.m.hasConnectedName
                name: page.m.connectedName
            }

            AppVersionCornerLabel {
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                versionModel: page.m.version
            }

            CatPeekOverlay {
                model: page.m.cat
            }
        }
    }
}
