import QtQml

// One option of a PremiumSegmented: the value reported when tapped and its label. A plain
// `{ value: ..., label: ... }` object serves as well.
QtObject {
    property var value
    property string label
}
