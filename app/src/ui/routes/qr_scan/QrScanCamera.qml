import QtQuick

// Where the host's camera scanner draws, limited to QR codes and started with the view. This host
// has no camera scanner: the view stays black, and its reports come only from whoever drives it.
Rectangle {
    id: camera

    /// One camera frame's codes: their raw texts in the scanner's order (null for none).
    signal detected(var rawTexts)
    /// The camera cannot be used; `detail` is the scanner's own message (may be empty).
    signal failed(string detail)

    color: "black"
    clip: true
}
