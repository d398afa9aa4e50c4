/*
 * Keeps the theme that QML sees and moves it towards what the followed ThemeInputs ask for. A
 * colour change recomputes the target and starts a transition from the colours on screen, each
 * step of which republishes the colour maps through show(). A scale change rebuilds the text
 * styles at once, without animation. The script objects are caches over these maps, emptied when
 * their data changes and refilled on the next read from QML.
 */
#include "qml/theme.h"

#include "controls/tone.h"
#include "qml/theme_inputs.h"
#include "theme/contrast.h"
#include "theme/layout_tokens.h"

#include <QFont>
#include <QJSEngine>
#include <QQmlEngine>

#include <cmath>

namespace tarvel {

namespace {

AppTheme themeFor(const ThemeInputs& inputs) {
    const Brightness brightness = inputs.brightness();
    const ColorPalette& palette = inputs.palette();
    return AppTheme::fromVariant(brightness == Brightness::dark ? palette.dark : palette.light, brightness);
}

QVariantMap styleMap(const TextStyle& style, double scale) {
    const double pixelSize = style.size * scale;
    QFont font;
    // QFont takes whole pixel sizes above 0, hence the rounding and the floor of 1, while the map
    // keeps the exact size: 14 at scale 1.1 gives 15.4 in the map and 15 in the font.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(style.weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing * scale);
    return {{QStringLiteral("pixelSize"), pixelSize},
            {QStringLiteral("weight"), style.weight},
            {QStringLiteral("letterSpacing"), style.letterSpacing * scale},
            {QStringLiteral("lineHeight"), style.height},
            {QStringLiteral("font"), font}};
}

// Every tone's mark colour and text ink in `theme`, in the order of `Tone::Value`.
QVariantList toneMaps(const AppTheme& theme) {
    const bool dark = theme.brightness == Brightness::dark;
    auto entry = [](const Color& color, const Color& ink) {
        return QVariantMap{{QStringLiteral("color"), color.toQColor()}, {QStringLiteral("ink"), ink.toQColor()}};
    };
    // Sized by Error so that each tone sits at the index of its own value; this relies on Error
    // being the highest one stored.
    QVariantList tones(Tone::Error + 1);
    tones[Tone::Idle] = entry(theme.conn.idle, theme.scheme.onSurface);
    tones[Tone::Connecting] = entry(theme.conn.connecting, theme.conn.connecting);
    tones[Tone::Ok] = entry(theme.brand.power, ConnColors::toneInk(theme.brand.power, dark));
    tones[Tone::Unverified] = entry(theme.scheme.onSurfaceVariant, theme.scheme.onSurface);
    tones[Tone::Warning] = entry(theme.conn.warning, ConnColors::toneInk(theme.conn.warning, dark));
    tones[Tone::Error] = entry(theme.conn.error, theme.conn.error);
    return tones;
}

} // namespace

Theme::Theme(QObject* parent, std::chrono::milliseconds transition)
    : QObject(parent), m_ownInputs(std::make_unique<ThemeInputs>()) {
    m_transition.setStartValue(0.0);
    m_transition.setEndValue(1.0);
    m_transition.setDuration(static_cast<int>(transition.count()));
    m_transition.setEasingCurve(QEasingCurve::Linear);
    connect(&m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Both ends stay fixed while the animation runs, so a step depends only on its progress:
        // 100 ms into a 200 ms transition blends at 0.5.
        show(AppTheme::lerp(m_from, m_target, value.toDouble()));
    });
    // Comes last because it shows a theme at once, so the colours and text styles are filled
    // before the constructor returns.
    setInputs(nullptr);
}

Theme::~Theme() {
    // Our own inputs go before QObject's teardown: they must not call back into a half-destroyed theme.
    if (m_inputs) {
        disconnect(m_inputs, nullptr, this, nullptr);
    }
    // These may be the followed inputs as well; a second disconnect then finds nothing to do.
    disconnect(m_ownInputs.get(), nullptr, this, nullptr);
}

Theme* Theme::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.Ui", 1, 0, "Theme");
    // A negative id means the type is not registered, which the caller sees as null.
    return id < 0 ? nullptr : engine.singletonInstance<Theme*>(id);
}

ThemeInputs* Theme::inputs() const {
    return m_inputs;
}

void Theme::setInputs(ThemeInputs* inputs) {
    if (m_inputs) {
        // Without this, the former inputs would go on driving the theme alongside the new ones.
        disconnect(m_inputs, nullptr, this, nullptr);
    }
    m_inputs = inputs ? inputs : m_ownInputs.get();
    connect(m_inputs, &ThemeInputs::colorsChanged, this, [this] { retarget(false); });
    connect(m_inputs, &ThemeInputs::uiScaleChanged, this, [this] {
        rebuildText();
        emit uiScaleChanged();
    });
    // Followed inputs are not owned and may die first. The QPointer is already null when this
    // signal comes, so setInputs skips the disconnect and returns to the theme's own inputs.
    connect(m_inputs, &QObject::destroyed, this, [this] { setInputs(nullptr); });
    retarget(true);
    rebuildText();
    // Sent even if the scale is equal, since the sizes bound to it now come from another object.
    emit uiScaleChanged();
}

void Theme::retarget(bool immediately) {
    m_target = themeFor(*m_inputs);
    // A running animation would ignore start() and would paint over a theme shown immediately.
    m_transition.stop();
    if (immediately) {
        show(m_target);
        return;
    }
    // Starts from the colours on screen rather than the old target, so a change arriving in
    // mid-transition continues without a jump.
    m_from = m_current;
    m_transition.start();
}

void Theme::show(const AppTheme& theme) {
    m_current = theme;
    m_maps.scheme = colorMap(theme.scheme);
    m_maps.conn = colorMap(theme.conn);
    m_maps.surfaces = colorMap(theme.surfaces);
    m_maps.brand = colorMap(theme.brand);
    m_maps.mascot = colorMap(theme.mascot);
    m_maps.eye = colorMap(theme.eye);
    m_maps.buttons = colorMap(theme.buttons);
    m_maps.tones = toneMaps(theme);
    // Text styles do not depend on the colours, so their script object survives the reset;
    // otherwise it would be made again after each animation step.
    const QJSValue text = m_scripted.text;
    m_scripted = Scripted{};
    m_scripted.text = text;
    // Emitted only after the maps are filled and the caches emptied, because bindings read them
    // again during the signal.
    emit colorsChanged();
}

void Theme::rebuildText() {
    // The styles' sizes follow the scale; their colour is onSurface (Theme.scheme.onSurface).
    const TypeScale scale = TypeScale::material2021(Color{});
    m_text.clear();
    for (const TypeScale::Field& field : TypeScale::fields()) {
        m_text.insert(QString::fromLatin1(field.name), styleMap(scale.*field.member, uiScale()));
    }
    m_scripted.text = QJSValue();
    emit textChanged();
}

QVariant Theme::forQml(const QVariant& data, QJSValue& made) const {
    // Undefined marks a group not yet converted since its last change.
    if (made.isUndefined()) {
        QJSEngine* engine = qjsEngine(this);
        if (!engine) {
            // Nothing is cached here, so a later read with an engine still makes the script
            // object.
            return data;
        }
        made = engine->toScriptValue(data);
    }
    return QVariant::fromValue(made);
}

qreal Theme::uiScale() const {
    return m_inputs ? m_inputs->uiScale() : 1.0;
}

qreal Theme::iconSize() const {
    return kIconSize * (m_inputs ? m_inputs->iconScale() : 1.0);
}

qreal Theme::dialogMinWidth() const {
    return dialogConstraintsFor(uiScale()).minWidth;
}

qreal Theme::dialogMaxWidth() const {
    return dialogConstraintsFor(uiScale()).maxWidth;
}

QColor Theme::toneFill(const QColor& tone, const QColor& surface) const {
    // Uses the brightness of the theme being shown, not of the target.
    return ConnColors::toneFill(Color::fromQColor(tone), Color::fromQColor(surface), dark()).toQColor();
}

QColor Theme::toneInk(const QColor& tone) const {
    return ConnColors::toneInk(Color::fromQColor(tone), dark()).toQColor();
}

} // namespace tarvel
