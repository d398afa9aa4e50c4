import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The settings destination: the Interface mode card, then the Connection, Appearance, Core and
// About section cards (each only when it has rows; at most one open) and the brand footer, in one
// scrolling list that reports its offset to the shell. Every row reads its setting from the view
// model and writes through it; the rows that open a page push it on the window's page stack.
Rectangle {
    id: screen

    property SettingsViewModel viewModel: SettingsContext.attached ? SettingsContext.screen(screen) : null
    readonly property var vm: viewModel
    readonly property real s: Theme.uiScale
    // The pages the rows push, by address: each loads its types when it is first opened, not with
    // the settings destination.
    function openPage(address, properties) {
        Pages.open(screen, Qt.createComponent(address), properties || {}, viewModel ? viewModel.desktopWindow : true)
    }
    function openLicenses() {
        openPage("SettingsLicensePage.qml", { appName: viewModel ? viewModel.brandName : "",
                                              appVersion: viewModel ? viewModel.appVersionDisplay : "" })
    }

    color: Theme.canvas

    Connections {
        target: screen.viewModel
        function onCoreVersionsReady(options) {
            const dialog = coreVersionsDialog.createObject(screen, { options: options })
            dialog.open()
        }
    }

    Component {
        id: coreVersionsDialog
        CoreVersionsDialog {
            onChosen: (index) => screen.viewModel.chooseCoreVersion(index)
            onClosed: destroy()
        }
    }

    Flickable {
        id: scroll
        objectName: "settings-scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 32 * screen.s
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onContentYChanged: ShellScroll.report(contentY)

        Column {
            id: content
            objectName: "settings-cards"
            x: 24 * screen.s
            y: 16 * screen.s
            width: scroll.width - 48 * screen.s
            spacing: 16 * screen.s

            Rectangle {
                objectName: "settings-interface-mode"
                width: parent.width
                height: interfaceRow.height
                radius: 16 * screen.s
                color: Colors.over(Colors.alpha(Theme.scheme.primary, 0.10), Theme.surfaces.card)
                border.width: 1
                border.color: Colors.alpha(Theme.scheme.primary, 0.25)

                SettingsTile {
                    id: interfaceRow
                    width: parent.width
                    divider: false
                    glyph: Icons.sliders
                    title: Texts.settingsInterfaceMode

                    PremiumSegmented {
                        objectName: "settings-view-mode"
                        options: [{ value: "simple", label: Texts.settingsViewSimple }, { value: "advanced", label: Texts.settingsViewAdvanced }]
                        value: screen.viewModel ? screen.viewModel.viewMode : "simple"
                        onActivated: (value) => screen.viewModel.setViewMode(value)
                    }
                }
            }

            SettingsSectionCard {
                width: parent.width
                viewModel: screen.vm
                sectionId: "settings-section-connection"
                glyph: Icons.globe

                Column {
                    width: parent ? parent.width : 0
                    SettingsTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-routing"
                        glyph: Icons.globe
                        Loader {
                            active: screen.viewModel !== null
                            sourceComponent: RoutingModeControl {
                                objectName: "settings-routing-control"
                                model: screen.viewModel.routing
                            }
                        }
                    }
                    SettingsTile {
                        id: protectionRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-protection"
                        glyph: Icons.shieldCheck
                        PremiumSegmented {
                            objectName: "settings-protection-mode"
                            // Only with a helper service; otherwise the row has no control.
                            visible: protectionRow.row !== undefined && protectionRow.row.selected.length > 0
                            options: [{ value: "tun", label: Texts.settingsCaptureTunnel }, { value: "systemProxy", label: Texts.settingsCaptureSystemProxy }]
                            value: protectionRow.row ? protectionRow.row.selected : ""
                            accent: Theme.brand.power
                            onActivated: (value) => screen.viewModel.choose("settings-protection", value)
                        }
                    }
                    SettingsTile {
                        id: removeProtectionRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-service-remove"
                        glyph: Icons.shieldSlash
                        SettingsButton {
                            objectName: "settings-service-remove"
                            danger: true
                            glyph: Icons.deleteForever
                            glyphSize: 18 * screen.s
                            text: removeProtectionRow.row ? removeProtectionRow.row.label : ""
                            onClicked: screen.viewModel.press("settings-service-remove")
                        }
                    }
                    SettingsSwitchTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-connect-on-start"
                        glyph: Icons.rocket
                    }
                    SettingsSwitchTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-keep-protection"
                        glyph: Icons.shield
                    }
                    SettingsSwitchTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-autostart"
                        glyph: Icons.power
                    }
                    SettingsTile {
                        id: excludedRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-excluded-apps"
                        glyph: Icons.appsGrid
                        SettingsButton {
                            objectName: "settings-excluded-apps"
                            text: excludedRow.row ? excludedRow.row.label : ""
                            onClicked: screen.openPage("../routes/excluded_apps/ExcludedAppsScreen.qml")
                        }
                    }
                    SettingsTile {
                        id: bypassRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-bypass"
                        glyph: Icons.route
                        SettingsButton {
                            objectName: "settings-bypass"
                            text: bypassRow.row ? bypassRow.row.label : ""
                            onClicked: screen.openPage("../routes/bypass_rules/BypassScreen.qml")
                        }
                    }
                    SettingsSwitchTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-kill-switch"
                        glyph: Icons.blocked
                    }
                    SettingsTile {
                        id: connectionsRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-connections"
                        glyph: Icons.arrowsBoth
                        SettingsButton {
                            objectName: "settings-connections"
                            text: connectionsRow.row ? connectionsRow.row.label : ""
                            onClicked: screen.openPage("../routes/connections/ConnectionsScreen.qml")
                        }
                    }
                    SettingsTile {
                        id: uninstallRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-uninstall"
                        glyph: Icons.deleteForever
                        SettingsButton {
                            objectName: "settings-uninstall"
                            danger: true
                            text: uninstallRow.row ? uninstallRow.row.label : ""
                            onClicked: screen.viewModel.press("settings-uninstall")
                        }
                    }
                }
            }

            SettingsSectionCard {
                width: parent.width
                viewModel: screen.vm
                sectionId: "settings-section-appearance"
                glyph: Icons.palette

                Column {
                    width: parent ? parent.width : 0
                    SettingsColorSchemeTile {
                        width: parent.width
                        viewModel: screen.vm
                    }
                    SettingsTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-language"
                        glyph: Icons.translate
                        LanguagePicker {}
                    }
                    SettingsTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-scale"
                        glyph: Icons.aspectRatio
                        UiScaleStepper {
                            objectName: "settings-scale"
                            manual: screen.viewModel ? screen.viewModel.scaleManual : null
                            inUse: screen.viewModel ? screen.viewModel.scaleInUse : 1
                            autoLabel: Texts.settingsScaleAuto
                            downLabel: Texts.settingsScale + " \u22125%"
                            upLabel: Texts.settingsScale + " +5%"
                            changeCallback: (value) => screen.viewModel.setScale(value)
                        }
                    }
                    SettingsTile {
                        id: notificationsRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-notifications"
                        glyph: Icons.bell
                        PremiumSegmented {
                            objectName: "settings-notification-level"
                            options: [{ value: "silent", label: Texts.settingsNotifySilent }, { value: "normal", label: Texts.settingsNotifyNormal }, { value: "verbose", label: Texts.settingsNotifyVerbose }]
                            value: notificationsRow.row ? notificationsRow.row.selected : "normal"
                            // The power colour marks only the usual level.
                            accent: value === "normal" ? Theme.brand.power : undefined
                            onActivated: (value) => screen.viewModel.choose("settings-notifications", value)
                        }
                    }
                }
            }

            SettingsSectionCard {
                width: parent.width
                viewModel: screen.vm
                sectionId: "settings-section-core"
                glyph: Icons.cpu

                Column {
                    width: parent ? parent.width : 0
                    SettingsTile {
                        id: coreRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "core-check-now"
                        glyph: Icons.cpu
                        SettingsButton {
                            objectName: "core-check-now"
                            text: coreRow.row ? coreRow.row.label : ""
                            onClicked: screen.viewModel.press("core-check-now")
                        }
                    }
                    SettingsSwitchTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "core-auto-update"
                        glyph: Icons.arrowClockwise
                    }
                    SettingsTile {
                        id: channelRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "core-channel"
                        glyph: Icons.globe
                        PremiumSegmented {
                            objectName: "core-channel"
                            options: [{ value: "stable", label: Texts.settingsCoreStable }, { value: "alpha", label: Texts.settingsCoreAlpha }]
                            value: channelRow.row ? channelRow.row.selected : "stable"
                            accent: value === "stable" ? Theme.brand.power : undefined
                            onActivated: (value) => screen.viewModel.choose("core-channel", value)
                        }
                    }
                    SettingsTile {
                        id: versionsRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "core-versions"
                        glyph: Icons.clockHistory
                        SettingsButton {
                            objectName: "core-versions"
                            text: versionsRow.row ? versionsRow.row.label : ""
                            onClicked: screen.viewModel.press("core-versions")
                        }
                    }
                }
            }

            SettingsSectionCard {
                width: parent.width
                viewModel: screen.vm
                sectionId: "settings-section-about"
                glyph: Icons.info

                Column {
                    width: parent ? parent.width : 0
                    SettingsTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-app-version"
                        glyph: Icons.info
                    }
                    SettingsTile {
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-core-version"
                        glyph: Icons.cpu
                    }
                    SettingsTile {
                        id: licensesRow
                        width: parent.width
                        viewModel: screen.vm
                        key: "settings-licenses"
                        glyph: Icons.gavel
                        SettingsButton {
                            objectName: "settings-licenses"
                            text: licensesRow.row ? licensesRow.row.label : ""
                            onClicked: screen.openLicenses()
                        }
                    }
                }
            }

            SettingsMascotFooter {
                width: parent.width
                viewModel: screen.vm
            }
        }
    }
}
