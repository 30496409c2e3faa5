// What the language switch brings beyond the catalogue: Qt's own translations and the check for a Chinese font.
#include "app/locale_support.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

QtTranslations::QtTranslations() = default;

QtTranslations::~QtTranslations()
{
    if (installed_)
        QCoreApplication::removeTranslator(translator_.get());
}

void QtTranslations::follow(const QString &language)
{
    const bool wanted = language == QLatin1String("zh");
    if (wanted == installed_)
        return;
    if (!wanted) {
        QCoreApplication::removeTranslator(translator_.get());
        installed_ = false;
        return;
    }
    if (!translator_) {
        translator_ = std::make_unique<QTranslator>();
        // qtbase holds the texts of the widgets and dialogs this tool shows.
        loaded_ = translator_->load(QStringLiteral("qtbase_zh_CN"), qt_translations_folder());
    }
    if (loaded_)
        installed_ = QCoreApplication::installTranslator(translator_.get());
}

QString qt_translations_folder()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

bool simplified_chinese_font_installed()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
#else
    return !QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty();
#endif
}

} // namespace app
