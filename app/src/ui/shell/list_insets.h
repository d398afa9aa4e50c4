#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// Space to leave on each side, in logical pixels.
struct EdgeInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool operator==(const EdgeInsets&) const = default;
};

/// What the host's system bars and an on-screen keyboard take from the view. A desktop window
/// has neither, so every value is 0 there.
struct MediaInsets {
    /// The bottom safe-area padding (a home indicator, a navigation bar).
    double safeBottom = 0;
    /// The bottom view inset: the space an on-screen keyboard covers.
    double viewBottom = 0;

    bool operator==(const MediaInsets&) const = default;
};

/// Insets left h, top v, right h, bottom b + v.
[[nodiscard]] EdgeInsets listInsetsClearingSystemBars(double horizontal, double bottomSafeInset, double vertical);

/// A scrolling list's padding: `horizontal` at the sides, `vertical` at the top, and at the bottom
/// `vertical` above the bottom safe-area padding.
[[nodiscard]] EdgeInsets listInsetsOf(const MediaInsets& media, double horizontal = 0, double vertical = 0);

/// A docked sheet's bottom inset: the larger of the keyboard and the bottom safe-area padding.
[[nodiscard]] double dockedBottomInsetOf(const MediaInsets& media);

/// The insets for QML lists and sheets over the window's media insets (none on desktop). A
/// binding names the inset it depends on, so that it hears a change of it:
/// `ListInsets.clearingSystemBars(16, ListInsets.safeBottom, 8).bottom`.
class ListInsets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The bottom safe-area padding.
    Q_PROPERTY(double safeBottom READ safeBottom NOTIFY mediaChanged)
    /// dockedBottomInsetOf the window's media insets.
    Q_PROPERTY(double dockedBottom READ dockedBottom NOTIFY mediaChanged)

public:
    using QObject::QObject;

    /// The window's media insets; the host sets them where it has system bars.
    void setMedia(const MediaInsets& media);
    [[nodiscard]] const MediaInsets& media() const { return m_media; }
    [[nodiscard]] double safeBottom() const { return m_media.safeBottom; }
    [[nodiscard]] double dockedBottom() const { return dockedBottomInsetOf(m_media); }

    /// listInsetsClearingSystemBars as a map of left, top, right and bottom.
    Q_INVOKABLE QVariantMap clearingSystemBars(double horizontal, double bottomSafeInset, double vertical) const;

signals:
    void mediaChanged();

private:
    MediaInsets m_media;
};

} // namespace tarvel
