#include "i18n/app_localizations_lookup.h"
#include "i18n/i18n_qml_module.h"
#include "i18n/text_catalogue.h"
#include "i18n/toolkit_catalogues.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tarvel {
namespace {

const AppLocalizations& english() { return lookupAppLocalizations(AppLocale(QStringLiteral("en"))); }
const AppLocalizations& russian() { return lookupAppLocalizations(AppLocale(QStringLiteral("ru"))); }

// A QML object whose bindings read a text without values, a text with values and the language,
// as a screen would.
class TextsScene {
public:
    TextsScene() {
        registerI18nQmlModule();
        m_engine.addImportPath(QString::fromLatin1(kI18nQmlImportPath));
        QQmlComponent component(&m_engine);
        component.setData(R"(
import QtQuick
import Tarvel.I18n
QtObject {
    property string plain: Texts.subscriptionErrorFetchFailed
    property string filled: Texts.subscriptionErrorDeviceLimitNumbered(count)
    property string language: Texts.language
    property int count: 7
}
)",
                          QUrl(QStringLiteral("qrc:/texts_scene.qml")));
        m_object.reset(component.create());
        m_errors = component.errorString();
    }

    [[nodiscard]] QObject* object() const { return m_object.get(); }
    [[nodiscard]] const QString& errors() const { return m_errors; }
    [[nodiscard]] QString text(const char* property) const { return m_object->property(property).toString(); }
    [[nodiscard]] TextCatalogue* catalogue() { return TextCatalogue::of(m_engine); }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_object;
    QString m_errors;
};

TEST(TextCatalogueQml, BindingsFollowTheLanguageInForce) {
    TextsScene scene;
    ASSERT_NE(scene.object(), nullptr) << scene.errors().toStdString();
    ASSERT_NE(scene.catalogue(), nullptr);

    // English until the root sets a language.
    EXPECT_EQ(scene.text("language"), "en");
    EXPECT_EQ(scene.text("plain"), english().subscriptionErrorFetchFailed());
    EXPECT_EQ(scene.text("filled"), english().subscriptionErrorDeviceLimitNumbered(7));

    // Both kinds of text are evaluated again on a change of language, and a value's own change
    // still reaches the text.
    scene.catalogue()->setLocale(AppLocale(QStringLiteral("ru"), QStringLiteral("UA")));
    EXPECT_EQ(scene.text("language"), "ru");
    EXPECT_EQ(scene.text("plain"), russian().subscriptionErrorFetchFailed());
    EXPECT_EQ(scene.text("filled"), russian().subscriptionErrorDeviceLimitNumbered(7));
    scene.object()->setProperty("count", 12);
    EXPECT_EQ(scene.text("filled"), russian().subscriptionErrorDeviceLimitNumbered(12));

    // A language the application does not speak reads as English.
    scene.catalogue()->setLocale(AppLocale(QStringLiteral("de")));
    EXPECT_EQ(scene.text("language"), "en");
    EXPECT_EQ(scene.text("plain"), english().subscriptionErrorFetchFailed());
    EXPECT_EQ(scene.text("filled"), english().subscriptionErrorDeviceLimitNumbered(12));
}

TEST(ToolkitCatalogues, QtsOwnTextsFollowTheLanguageForAsLongAsTheyAreHeld) {
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    {
        ToolkitCatalogues catalogues;
        catalogues.setLanguage(QStringLiteral("ru"));
        EXPECT_EQ(catalogues.installed(), (QStringList{"qtbase_ru", "qtdeclarative_ru"}));
        EXPECT_EQ(cancel(), QStringLiteral("Отмена"));
        catalogues.setLanguage(QStringLiteral("en"));
        EXPECT_TRUE(catalogues.installed().isEmpty());
        EXPECT_EQ(cancel(), "Cancel");
        catalogues.setLanguage(QStringLiteral("ru"));
    }
    EXPECT_EQ(cancel(), "Cancel") << "removed with their holder";

    // A folder without them: Qt's texts stay English, nothing fails.
    QTemporaryDir empty;
    ToolkitCatalogues missing(empty.path());
    missing.setLanguage(QStringLiteral("ru"));
    EXPECT_TRUE(missing.installed().isEmpty());
    EXPECT_EQ(cancel(), "Cancel");
}

} // namespace
} // namespace tarvel
