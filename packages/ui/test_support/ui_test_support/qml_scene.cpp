/*
 * Hosts a QML item tree in a real window for tests and compares what it renders. The constructor
 * starts recording warnings before it makes the engine and window, and the destructor takes
 * everything down again and turns the warnings left in the log into test failures. Both ways of
 * loading end in create(), which replaces the previous root. Input, animation steps and clock
 * steps deliver queued events, so the next test line sees their effects. The warning log is shared
 * by the whole process, so scenes that live at the same time write into one list.
 */
#include "ui_test_support/qml_scene.h"

#include "ui_test_support/window_input.h"

#include "qml/theme.h"
#include "qml/ui_qml_module.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSGRendererInterface>
#include <QTest>
#include <gtest/gtest.h>

#include <utility>

namespace tarvel::test {

namespace {

// The software renderer gives the same pixels on every machine; it is chosen before any window.
void useSoftwareRenderer() {
    // The initialiser of a static runs once per process, so later scenes leave the graphics API
    // alone.
    static const bool chosen = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)chosen;
}

// The QML warnings printed while at least one scene lives. Messages come from any thread (a
// worker's log line), so the list is guarded; the previous handler still prints every message.
struct QmlWarningLog {
    QMutex mutex;
    QStringList warnings;
    // Living scenes: the handler goes in when this leaves 0 and comes out when it returns to 0.
    int scenes = 0;
    QtMessageHandler previous = nullptr;
};

QmlWarningLog& warningLog() {
    static QmlWarningLog log;
    return log;
}

// A warning of the QML engine or of a QML/JS file: the engine prints its warnings (binding loops,
// undefined references, type errors) with the document's address as the file; console.warn and
// the QML categories name themselves.
bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Debug and info messages are let through whatever their source, so a console.log in a QML
    // file does not fail a test.
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) {
        return false;
    }
    // The context's strings may be null, for instance when Qt was built to leave out file and
    // line.
    const QLatin1String category(context.category ? context.category : "");
    if (category == QLatin1String("qml") || category == QLatin1String("js") ||
        category.startsWith(QLatin1String("qt.qml"))) {
        return true;
    }
    const QLatin1String file(context.file ? context.file : "");
    if (file.endsWith(QLatin1String(".qml")) || file.endsWith(QLatin1String(".js")) ||
        file.startsWith(QLatin1String("qrc:")) || file.startsWith(QLatin1String("file:"))) {
        return true;
    }
    // Without a file the engine's text still names the document ("qrc:/…/X.qml:12:5: …").
    static const QRegularExpression located(QStringLiteral("^(qrc|file):/\\S*\\.qml(:\\d+)*: "));
    return located.match(text).hasMatch() || text.contains(QLatin1String("Binding loop detected"));
}

void recordQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QmlWarningLog& log = warningLog();
    QtMessageHandler previous = nullptr;
    {
        // The lock covers only the log and ends before the previous handler runs, so slow printing
        // does not hold up another thread's message.
        QMutexLocker lock(&log.mutex);
        previous = log.previous;
        if (log.scenes > 0 && isQmlWarning(type, context, text)) {
            const QString where = context.file && *context.file
                                      ? QStringLiteral("%1:%2: ").arg(QString::fromUtf8(context.file)).arg(context.line)
                                      : QString();
            log.warnings.append(text.startsWith(where) ? text : where + text);
        }
    }
    if (previous) {
        previous(type, context, text);
    }
}

void startRecording() {
    QmlWarningLog& log = warningLog();
    QMutexLocker lock(&log.mutex);
    // Only the first living scene installs the handler. A second install would return
    // recordQmlWarnings itself as the previous handler, and forwarding to it would recurse without
    // end.
    if (log.scenes++ == 0) {
        log.warnings.clear();
        lock.unlock();
        QtMessageHandler previous = qInstallMessageHandler(recordQmlWarnings);
        lock.relock();
        log.previous = previous;
    }
}

QStringList stopRecording() {
    QmlWarningLog& log = warningLog();
    QMutexLocker lock(&log.mutex);
    // While other scenes live the handler stays in place, and the scene that goes first takes the
    // whole list, with any warnings the others caused.
    if (--log.scenes > 0) {
        return std::exchange(log.warnings, {});
    }
    QtMessageHandler previous = log.previous;
    lock.unlock();
    // The old handler is back before `previous` is cleared; in the other order, messages arriving
    // in between would be recorded but not printed.
    qInstallMessageHandler(previous);
    lock.relock();
    log.previous = nullptr;
    return std::exchange(log.warnings, {});
}

} // namespace

QmlScene::QmlScene(QSize size) : m_clock(std::make_shared<FakeClock>()) {
    // Comes first so that warnings from registering the module and setting up the engine are
    // recorded too.
    startRecording();
    useSoftwareRenderer();
    registerUiQmlModule();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QString::fromLatin1(kUiQmlImportPath));
    if (Theme* theme = Theme::of(*m_engine)) {
        theme->setInputs(&m_themeInputs);
    }
    m_window = std::make_unique<QQuickWindow>();
    m_window->setGeometry(0, 0, size.width(), size.height());
    m_window->show();
    (void)QTest::qWaitForWindowExposed(m_window.get());
    // The pointer starts outside the window: the toolkit drops a move to where the pointer already
    // is, so a hover at the spot an earlier scene in this process left it at would never arrive.
    QTest::mouseMove(m_window.get(), QPoint(-1, -1));
}

QmlScene::~QmlScene() {
    // The root goes first, while the objects its bindings read and the engine that runs them still
    // exist. The owned objects follow, then the theme's link to this scene's inputs, the window
    // and last the engine.
    delete m_root;
    m_owned.clear();
    if (Theme* theme = Theme::of(*m_engine)) {
        theme->setInputs(nullptr);
    }
    m_window.reset();
    m_engine.reset();
    // Read after the teardown, so warnings printed while items and engine are destroyed count as
    // well. ADD_FAILURE does not stop the test, so each warning is reported.
    for (const QString& warning : stopRecording()) {
        ADD_FAILURE() << "QML warning: " << warning.toStdString();
    }
}

QStringList QmlScene::takeQmlWarnings() {
    // Work still queued may print warnings; delivering it first puts them into this take instead
    // of leaving them for the destructor.
    settle();
    QmlWarningLog& log = warningLog();
    QMutexLocker lock(&log.mutex);
    return std::exchange(log.warnings, {});
}

QStringList QmlScene::qmlWarnings() const {
    // Delivers no events, unlike takeQmlWarnings(), and leaves the list as it is, so these
    // warnings still fail the test.
    QmlWarningLog& log = warningLog();
    QMutexLocker lock(&log.mutex);
    return log.warnings;
}

QQuickItem* QmlScene::load(const QString& uri, const QString& type, const QVariantMap& initialProperties) {
    // The import carries no version, which in Qt 6 means the latest one registered.
    return loadQml(QStringLiteral("import %1\n%2 {}\n").arg(uri, type).toUtf8(), initialProperties);
}

QQuickItem* QmlScene::loadQml(const QByteArray& qml, const QVariantMap& initialProperties) {
    QQmlComponent component(m_engine.get());
    // The made-up address gives relative URLs a base and ends in .qml, so isQmlWarning()
    // recognises warnings from this document by their file.
    component.setData(qml, QUrl(QStringLiteral("qrc:/scene/Scene.qml")));
    return create(component, initialProperties);
}

QQuickItem* QmlScene::create(QQmlComponent& component, const QVariantMap& initialProperties) {
    // The old root is gone even if the new load fails: the QPointer turns null by itself, and item
    // pointers a test kept from the earlier load are no longer valid.
    delete m_root;
    m_errors.clear();
    QObject* object = component.isReady() ? component.createWithInitialProperties(initialProperties) : nullptr;
    if (!object) {
        // Covers a document that did not compile as well as one whose creation failed.
        m_errors = component.errorString();
        return nullptr;
    }
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        m_errors = QStringLiteral("the scene's root is not an Item");
        delete object;
        return nullptr;
    }
    m_root = item;
    // This sets the visual parent, not the QObject owner, so the scene still has to delete the
    // root itself.
    item->setParentItem(m_window->contentItem());
    // Applies when neither side has a size: an item of 300 by 0 keeps it. The size is set once and
    // does not follow later changes of the window.
    if (item->width() <= 0 && item->height() <= 0) {
        item->setSize(m_window->size());
    }
    settle();
    return item;
}

QQuickItem* QmlScene::item(const QString& objectName) const {
    // Also null when the name belongs to an object that is not an Item; object() finds those.
    return qobject_cast<QQuickItem*>(object(objectName));
}

QObject* QmlScene::object(const QString& objectName) const {
    return findInWindow(*m_window, objectName, m_root);
}

void QmlScene::click(QQuickItem* item, std::optional<QPointF> offset) {
    // The overload that takes a name passes on what item() gives, so a name that is not found
    // arrives here as null and trips the assertion where assertions are on.
    Q_ASSERT(item);
    clickItem(*m_window, *item, offset);
}

void QmlScene::hover(QQuickItem* item) {
    Q_ASSERT(item);
    hoverItem(*m_window, *item);
}

void QmlScene::type(QQuickItem* item, const QString& text) {
    Q_ASSERT(item);
    typeIntoItem(*m_window, *item, text);
}

void QmlScene::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    pressKey(*m_window, key, modifiers);
}

void QmlScene::stepAnimations(int milliseconds) {
    // An animation whose start is still queued must be running before time moves, or it would miss
    // this step. The second settle() delivers what the step caused.
    settle();
    m_animations.step(milliseconds);
    settle();
}

void QmlScene::advanceClock(Duration by) {
    // This clock is separate from animation time: advancing it does not move a running animation,
    // and stepAnimations() fires none of its timers.
    m_clock->advance(by);
    settle();
}

void QmlScene::settle() {
    settleEvents();
}

QImage QmlScene::grab() {
    settle();
    return m_window->grabWindow();
}

QColor QmlScene::pixel(QPointF point) {
    const QImage image = grab();
    // The grabbed image is in device pixels: at a ratio of 2, the point (10, 5) reads pixel (20,
    // 10).
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor((point * ratio).toPoint());
}

bool imagesMatch(const QImage& actual, const QImage& expected, int tolerance, QString* why) {
    // One common format with plain, not premultiplied, alpha makes the channels comparable
    // whatever format each image came in.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != e.size()) {
        if (why) {
            *why = QStringLiteral("size %1x%2 against %3x%4")
                       .arg(a.width()).arg(a.height()).arg(e.width()).arg(e.height());
        }
        return false;
    }
    // Goes row by row from the top left and stops at the first pixel too far apart. With a
    // tolerance of 1, channel values 100 and 101 match, 100 and 102 do not.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = e.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance) {
                if (why) {
                    *why = QStringLiteral("pixel %1,%2 is #%3, expected #%4")
                               .arg(x).arg(y).arg(p, 8, 16, QLatin1Char('0')).arg(q, 8, 16, QLatin1Char('0'));
                }
                return false;
            }
        }
    }
    return true;
}

bool matchesReference(const QImage& image, const QString& path, QString* why) {
    // In this mode nothing is compared: the result tells whether the file was written, and `why`
    // stays untouched.
    if (qEnvironmentVariable("TARVEL_UPDATE_REFERENCES") == QLatin1String("1")) {
        return image.save(path, "PNG");
    }
    QImage expected;
    if (!expected.load(path)) {
        if (why) {
            *why = QStringLiteral("no reference image at ") + path;
        }
        return false;
    }
    return imagesMatch(image, expected, 1, why);
}

QColor themeColor(QmlScene& scene, const char* group, const char* role) {
    QObject* theme = scene.engine().singletonInstance<QObject*>(qmlTypeId("Tarvel.Ui", 1, 0, "Theme"));
    // A group or role the theme does not have gives an invalid QColor instead of an error, since
    // each lookup falls back to an empty value.
    return theme->property(group).toMap().value(QLatin1String(role)).value<QColor>();
}

} // namespace tarvel::test
