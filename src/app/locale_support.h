// What the language switch brings beyond the catalogue: Qt's own translations and the check for a Chinese font.
#pragma once

#include <QString>

#include <memory>

class QTranslator;

namespace app {

// Qt's own texts (standard box buttons, file dialogs, the edit context menu) in the window's
// language: Qt's Chinese translation is installed while "zh" is in force and removed for "en".
class QtTranslations
{
public:
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations &) = delete;
    QtTranslations &operator=(const QtTranslations &) = delete;

    // Installs or removes the translation for this language code. A translation file that is not
    // there changes nothing: Qt's texts stay English.
    void follow(const QString &language);
    bool installed() const { return installed_; }

private:
    std::unique_ptr<QTranslator> translator_;
    bool loaded_ = false;
    bool installed_ = false;
};

// The folder of Qt's translation files, as the Qt this build links reports it.
QString qt_translations_folder();

// Whether an installed font covers Simplified Chinese (as fontconfig reports it to Qt).
bool simplified_chinese_font_installed();

} // namespace app
