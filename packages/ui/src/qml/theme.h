#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace tarvel {

class ThemeInputs;

/// The theme in force for QML: the colour scheme's roles, the five extensions, the derived colours,
/// the button colours, the text styles sized for the UI scale, the icon size and the dialog limits.
/// A change of palette or mode moves every colour linearly to the new theme. Screens bind to it:
/// `color: Theme.scheme.primary`, `font.pixelSize: Theme.text.bodyMedium.pixelSize`. QML gets each
/// group as one script object made once per change: a map handed over as such would be converted
/// whole, every colour or style in it, on every read of one of them.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY colorsChanged)
    Q_PROPERTY(QVariant scheme READ schemeForQml NOTIFY colorsChanged)
    Q_PROPERTY(QVariant conn READ connForQml NOTIFY colorsChanged)
    Q_PROPERTY(QVariant surfaces READ surfacesForQml NOTIFY colorsChanged)
    Q_PROPERTY(QVariant brand READ brandForQml NOTIFY colorsChanged)
    Q_PROPERTY(QVariant mascot READ mascotForQml NOTIFY colorsChanged)
    Q_PROPERTY(QVariant eye READ eyeForQml NOTIFY colorsChanged)
    Q_PROPERTY(QVariant buttons READ buttonsForQml NOTIFY colorsChanged)
    /// Each `Tone` value's colours, indexed by the value: `color` for a mark (a dot, a chip) and
    /// `ink` for text in that tone on the canvas (`Theme.tones[tone].ink`).
    Q_PROPERTY(QVariant tones READ tonesForQml NOTIFY colorsChanged)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY colorsChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceDim READ onSurfaceDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor tint READ tint NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentInk READ accentInk NOTIFY colorsChanged)
    Q_PROPERTY(QVariant text READ textForQml NOTIFY textChanged)
    Q_PROPERTY(qreal uiScale READ uiScale NOTIFY uiScaleChanged)
    Q_PROPERTY(qreal iconSize READ iconSize NOTIFY uiScaleChanged)
    Q_PROPERTY(qreal dialogMinWidth READ dialogMinWidth NOTIFY uiScaleChanged)
    Q_PROPERTY(qreal dialogMaxWidth READ dialogMaxWidth NOTIFY uiScaleChanged)

public:
    /// The unscaled icon size.
    static constexpr double kIconSize = 24;

    explicit Theme(QObject* parent = nullptr,
                   std::chrono::milliseconds transition = std::chrono::milliseconds(200));
    ~Theme() override;

    /// The engine's Theme singleton (created on first use).
    [[nodiscard]] static Theme* of(QQmlEngine& engine);

    /// Follows `inputs` from now on (null: its own defaults again). The first theme shows at once.
    void setInputs(ThemeInputs* inputs);
    [[nodiscard]] ThemeInputs* inputs() const;

    /// The theme being shown (between two themes while a change moves).
    [[nodiscard]] const AppTheme& current() const { return m_current; }
    [[nodiscard]] const AppTheme& target() const { return m_target; }

    [[nodiscard]] bool dark() const { return m_current.brightness == Brightness::dark; }
    [[nodiscard]] QVariantMap scheme() const { return m_maps.scheme; }
    [[nodiscard]] QVariantMap conn() const { return m_maps.conn; }
    [[nodiscard]] QVariantMap surfaces() const { return m_maps.surfaces; }
    [[nodiscard]] QVariantMap brand() const { return m_maps.brand; }
    [[nodiscard]] QVariantMap mascot() const { return m_maps.mascot; }
    [[nodiscard]] QVariantMap eye() const { return m_maps.eye; }
    [[nodiscard]] QVariantMap buttons() const { return m_maps.buttons; }
    [[nodiscard]] QVariantList tones() const { return m_maps.tones; }
    [[nodiscard]] QColor canvas() const { return m_current.canvas.toQColor(); }
    [[nodiscard]] QColor divider() const { return m_current.divider.toQColor(); }
    [[nodiscard]] QColor onSurfaceDim() const { return m_current.onSurfaceDim.toQColor(); }
    [[nodiscard]] QColor tint() const { return m_current.tint.toQColor(); }
    [[nodiscard]] QColor accentInk() const { return m_current.accentInk.toQColor(); }
    [[nodiscard]] QVariantMap text() const { return m_text; }
    [[nodiscard]] QVariant schemeForQml() const { return forQml(m_maps.scheme, m_scripted.scheme); }
    [[nodiscard]] QVariant connForQml() const { return forQml(m_maps.conn, m_scripted.conn); }
    [[nodiscard]] QVariant surfacesForQml() const { return forQml(m_maps.surfaces, m_scripted.surfaces); }
    [[nodiscard]] QVariant brandForQml() const { return forQml(m_maps.brand, m_scripted.brand); }
    [[nodiscard]] QVariant mascotForQml() const { return forQml(m_maps.mascot, m_scripted.mascot); }
    [[nodiscard]] QVariant eyeForQml() const { return forQml(m_maps.eye, m_scripted.eye); }
    [[nodiscard]] QVariant buttonsForQml() const { return forQml(m_maps.buttons, m_scripted.buttons); }
    [[nodiscard]] QVariant tonesForQml() const { return forQml(m_maps.tones, m_scripted.tones); }
    [[nodiscard]] QVariant textForQml() const { return forQml(m_text, m_scripted.text); }
    [[nodiscard]] qreal uiScale() const;
    [[nodiscard]] qreal iconSize() const;
    [[nodiscard]] qreal dialogMinWidth() const;
    [[nodiscard]] qreal dialogMaxWidth() const;

    /// A tone's wash over a surface in the theme's brightness (chips, badges).
    Q_INVOKABLE QColor toneFill(const QColor& tone, const QColor& surface) const;
    /// Text in a tone's colour that reads on its fill.
    Q_INVOKABLE QColor toneInk(const QColor& tone) const;

signals:
    void colorsChanged();
    void textChanged();
    void uiScaleChanged();

private:
    struct Maps {
        QVariantMap scheme, conn, surfaces, brand, mascot, eye, buttons;
        QVariantList tones;
    };

    // The groups as the engine's script objects, made on first read after a change.
    struct Scripted {
        QJSValue scheme, conn, surfaces, brand, mascot, eye, buttons, tones, text;
    };

    // `data` as a script object of this theme's engine, kept in `made` until the group changes;
    // `data` itself while no engine holds the theme.
    [[nodiscard]] QVariant forQml(const QVariant& data, QJSValue& made) const;
    void retarget(bool immediately);
    void show(const AppTheme& theme);
    void rebuildText();

    std::unique_ptr<ThemeInputs> m_ownInputs;
    QPointer<ThemeInputs> m_inputs;
    QVariantAnimation m_transition;
    AppTheme m_from;
    AppTheme m_target;
    AppTheme m_current;
    Maps m_maps;
    QVariantMap m_text;
    mutable Scripted m_scripted;
};

} // namespace tarvel
