#pragma once

#include "base/clock.h"
#include "qml/theme_inputs.h"
#include "ui_test_support/test_animation_driver.h"

#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <memory>
#include <vector>
#include <optional>

namespace tarvel::test {

/// A QML scene for screen tests: an offscreen window of a given size on the software renderer, an
/// engine with the "Tarvel.Ui" module and a Theme fed by themeInputs(), a fake clock for the view
/// models under test and a hand-driven animation clock. Load a type with initial properties (fake
/// view models are QObjects passed as properties), find items by objectName, click, hover and type
/// through QTest, step animations and timers, and grab the window for pixel probes or a reference.
/// Every QML warning printed while the scene lives (a binding loop, an undefined reference, a type
/// error, from the engine or from a QML file) fails the running test when the scene goes away,
/// unless the test took it with takeQmlWarnings().
class QmlScene {
public:
    explicit QmlScene(QSize size = QSize(800, 600));
    ~QmlScene();
    QmlScene(const QmlScene&) = delete;
    QmlScene& operator=(const QmlScene&) = delete;

    [[nodiscard]] QQmlEngine& engine() { return *m_engine; }
    [[nodiscard]] QQuickWindow& window() { return *m_window; }
    /// The clock to hand to the view models and services under test.
    [[nodiscard]] const std::shared_ptr<FakeClock>& clock() const { return m_clock; }
    /// The Theme singleton's feed (palette, mode, scale), as the application root feeds it.
    [[nodiscard]] ThemeInputs& themeInputs() { return m_themeInputs; }

    /// Keeps `object` (a fake view model, say) alive until the scene's items are gone, so that
    /// bindings never see it destroyed first.
    template <typename T>
    T* own(std::unique_ptr<T> object) {
        T* raw = object.get();
        m_owned.emplace_back(std::move(object));
        return raw;
    }

    /// Loads `type` of module `uri` ("Tarvel.Ui", "Theme" style) into the window. Gives the root
    /// item, or none with the errors recorded (lastErrors()).
    QQuickItem* load(const QString& uri, const QString& type, const QVariantMap& initialProperties = {});
    /// Loads a QML document given as text (its imports included).
    QQuickItem* loadQml(const QByteArray& qml, const QVariantMap& initialProperties = {});
    [[nodiscard]] QQuickItem* root() const { return m_root; }
    [[nodiscard]] const QString& lastErrors() const { return m_errors; }

    /// The item (or other object) with this objectName below the root, in a popup (open or not)
    /// or in the window's overlay, or null.
    [[nodiscard]] QQuickItem* item(const QString& objectName) const;
    [[nodiscard]] QObject* object(const QString& objectName) const;

    /// A press and release of the left button at the item's centre (or at `offset` within it).
    void click(QQuickItem* item, std::optional<QPointF> offset = std::nullopt);
    void click(const QString& objectName) { click(item(objectName)); }
    /// The mouse moved onto the item's centre.
    void hover(QQuickItem* item);
    void hover(const QString& objectName) { hover(item(objectName)); }
    /// Gives the item active focus and types `text` into the window.
    void type(QQuickItem* item, const QString& text);
    void type(const QString& objectName, const QString& text) { type(item(objectName), text); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    /// Animation time forward by `milliseconds` (events delivered before and after).
    void stepAnimations(int milliseconds);
    /// The fake clock forward by `by`, firing its timers, then events delivered.
    void advanceClock(Duration by);
    /// Delivers what is queued (bindings, queued signals, started animations).
    void settle();

    /// The QML warnings printed since the scene was made (or since the last take), handed over:
    /// they no longer fail the test.
    [[nodiscard]] QStringList takeQmlWarnings();
    /// The QML warnings printed so far, still to be reported.
    [[nodiscard]] QStringList qmlWarnings() const;

    /// The window as rendered now.
    [[nodiscard]] QImage grab();
    /// The pixel at a point in logical window coordinates.
    [[nodiscard]] QColor pixel(QPointF point);

private:
    QQuickItem* create(QQmlComponent& component, const QVariantMap& initialProperties);

    std::shared_ptr<FakeClock> m_clock;
    std::vector<std::unique_ptr<QObject>> m_owned;
    TestAnimationDriver m_animations;
    ThemeInputs m_themeInputs;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    QString m_errors;
};

/// Whether two images have one size and no channel of any pixel apart by more than `tolerance`;
/// `why` gets the first difference.
[[nodiscard]] bool imagesMatch(const QImage& actual, const QImage& expected, int tolerance = 1,
                               QString* why = nullptr);

/// The colour `role` of the theme's `group` (for example "status", "connected") in `scene`.
[[nodiscard]] QColor themeColor(QmlScene& scene, const char* group, const char* role);

/// Compares `image` with the checked-in PNG at `path` (±1 per channel). With
/// TARVEL_UPDATE_REFERENCES=1 in the environment the reference is written instead.
[[nodiscard]] bool matchesReference(const QImage& image, const QString& path, QString* why = nullptr);

} // namespace tarvel::test
