import QtQuick
import Tarvel.App
import Tarvel.Ui

// The scrolling list of sections and group cards. Delegates come and go while scrolling, so what
// a card must keep (expanded, revealed) lives in the view model under the card's key.
ListView {
    id: list
    // No current item: the list would make its first row at once, in one go, as it completes.
    currentIndex: -1

    // A ServersViewModel.
    property var viewModel: null
    readonly property var insets: ListInsets.clearingSystemBars(0, ListInsets.safeBottom, 0)

    objectName: "servers-list"
    clip: true
    spacing: 0
    topMargin: insets.top
    bottomMargin: insets.bottom
    leftMargin: insets.left
    rightMargin: insets.right
    boundsBehavior: Flickable.StopAtBounds
    model: viewModel ? viewModel.entries : null

    delegate: Item {
        id: slot

        required property string kind
        required property string key
        required property var entry
        readonly property real gap: entry.gapBefore !== undefined ? entry.gapBefore : 0

        width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
        // A row keeps about its usual place while it is being made.
        height: gap + (loader.item ? loader.item.height
                                   : (slot.kind === "member" ? 40 : slot.kind === "card" ? 56
                                      : slot.kind === "section" ? 24 : slot.kind === "cardEnd" ? 8 : 0) * Theme.uiScale)

        Loader {
            id: loader
            // Rows are made in the spare time between frames, so opening the page (a screenful of
            // cards) or a card of thousands does not hold the window up.
            asynchronous: slot.kind !== "feedback"
            y: slot.gap
            width: parent.width
            sourceComponent: slot.kind === "section" ? sectionView
                           : slot.kind === "card" ? cardView
                           : slot.kind === "member" ? memberView
                           : slot.kind === "cardEnd" ? cardEndView : feedbackView
        }
        Component {
            id: sectionView
            ServersSectionHeader {
                width: loader.width
                entry: slot.entry
                viewModel: list.viewModel
            }
        }
        Component {
            id: cardView
            ServerGroupCard {
                width: loader.width
                entry: slot.entry
                viewModel: list.viewModel
                onRevealRequested: (card, onArrival) => list.reveal(card, onArrival)
            }
        }
        Component {
            id: memberView
            ServerCardPiece {
                width: loader.width
                entry: slot.entry
                height: memberRow.height

                ServerMemberRow {
                    id: memberRow
                    width: parent.width
                    row: slot.entry
                    position: slot.entry.position
                    onSelected: list.viewModel.select(slot.entry.group, slot.entry.name)
                }
            }
        }
        Component {
            id: cardEndView
            ServerCardPiece {
                width: loader.width
                entry: slot.entry
                height: 8 * Theme.uiScale
                foot: true
            }
        }
        Component {
            id: feedbackView
            RoutingModeFeedback {
                objectName: "servers-feedback"
                width: loader.width
                model: list.viewModel.routing
            }
        }
    }

    NumberAnimation {
        id: scrolling
        target: list
        property: "contentY"
        duration: 220
        easing.type: Easing.OutCubic
        onFinished: list.followReveal()
    }

    /// The card being scrolled to, until its place has held; a drag, flick or wheel by the user
    /// ends it, and a reveal still waiting for its frame gives way to it.
    property Item revealing: null
    property int revealFrames: 0
    property int revealSteady: 0
    /// The user's moves of the list so far. Rows are made in slices after the page's first frame,
    /// so an arrival card may be made after the user has already scrolled: its reveal is dropped.
    property int userMoves: 0
    onMovementStarted: {
        userMoves += 1
        revealing = null
        scrolling.stop()
    }

    /// Where contentY puts `card` at the top, or as near as the list's end allows.
    function revealTarget(card) {
        const top = card.mapToItem(list.contentItem, 0, 0).y
        const end = Math.max(list.originY - list.topMargin,
                             list.originY + list.contentHeight + list.bottomMargin - list.height)
        return { top: top, end: end, to: Math.max(list.originY - list.topMargin, Math.min(top, end)) }
    }
    function scrollTowards(to) {
        list.cancelFlick()
        scrolling.stop()
        scrolling.from = list.contentY
        scrolling.to = to
        scrolling.start()
    }

    /// Scrolls so that `card` stands at the top of the view once its expansion has settled: an
    /// attempt after each frame while the card's top lies beyond the list's end and its height
    /// still changes, 40 retries at most; never beyond the end. A move by the user comes first:
    /// one before an arrival card's reveal, or while a reveal waits, leaves the list where it is.
    function reveal(card, onArrival) {
        if (onArrival && list.userMoves > 0)
            return
        const moves = list.userMoves
        let retries = 40
        let lastHeight = -1
        const attempt = () => {
            if (!card || !Frames.stillShown(card) || card.height <= 0 || list.userMoves !== moves)
                return
            const target = list.revealTarget(card)
            if (target.top > target.end && card.height !== lastHeight && retries > 0) {
                retries -= 1
                lastHeight = card.height
                Frames.afterFrame(card, attempt)
                return
            }
            list.revealing = card
            list.revealFrames = 60
            list.revealSteady = 0
            list.scrollTowards(target.to)
        }
        Frames.afterFrame(card, attempt)
    }

    // The rows that come into view are made after the scroll, and the list's length and the
    // card's place change with them (most near the end): the scroll follows until the place has
    // held for a few frames.
    function followReveal() {
        const card = list.revealing
        if (!card || !Frames.stillShown(card) || list.revealFrames <= 0) {
            list.revealing = null
            return
        }
        list.revealFrames -= 1
        const to = list.revealTarget(card).to
        if (Math.abs(list.contentY - to) > 0.5) {
            list.revealSteady = 0
            list.scrollTowards(to)
            return
        }
        list.revealSteady += 1
        if (list.revealSteady >= 3) {
            list.revealing = null
            return
        }
        Frames.afterFrame(card, list.followReveal)
    }
}
