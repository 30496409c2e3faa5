// What the language switch brings beyond the catalogue, against the real files of this machine:
// Qt's own translation installed with Chinese and removed with English (a real QMessageBox's
// standard buttons read Qt's Chinese texts, then English again), and the missing-font notice,
// given once per run exactly when fontconfig knows no font for Simplified Chinese. The test runs
// twice: with the machine's fonts and with a fontconfig that sees only DejaVu (no Chinese).

#include "app/locale_support.h"
#include "app/main_window.h"
#include "stdout_capture.h"
#include "test_main.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTranslator>

namespace {

// fontconfig's own answer, asked as a user would.
bool fontconfig_has_simplified_chinese()
{
    // A run that cannot start or does not finish within 30 seconds counts as no Chinese font,
    // because waitForFinished returns false in both cases.
    QProcess fc_list;
    fc_list.start(QStringLiteral("fc-list"), {QStringLiteral(":lang=zh-cn"), QStringLiteral("family")});
    if (!fc_list.waitForFinished(30000))
        return false;
    // fc-list prints a line for each matching font and nothing when none matches, so the output
    // decides and the exit code is not consulted.
    return !fc_list.readAllStandardOutput().trimmed().isEmpty();
}

// Builds a new box on each call, because a standard button takes its text when it is created; a
// box kept from before a language switch could still hold the old text. The box is never shown.
QString button_text(QMessageBox::StandardButton which)
{
    QMessageBox box;
    box.setStandardButtons(which);
    return box.button(which)->text();
}

// Reads the English entry straight from the catalogue, so the result is the same whichever
// language the window currently shows.
QString notice_text(const EnhancedVorizuZovivede &window)
{
    return lookup_text(window.translations, QStringLiteral("en"), QStringLiteral("chinese_font_missing"));
}

} // namespace

class LocaleSupportTest : public QObject, public corvane_test::WindowFixture
{
    Q_OBJECT

public:
    LocaleSupportTest()
        : corvane_test::WindowFixture(Baselines::unchecked)
    {
    }

private slots:
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void qt_texts_follow_the_language()
    {
        const QString file = QDir(app::qt_translations_folder()).filePath(QStringLiteral("qtbase_zh_CN.qm"));
        QVERIFY2(QFileInfo::exists(file),
                 qPrintable(file + QStringLiteral(" is missing (bash scripts/setup.sh installs Qt's translations)")));
        // The oracle is loaded but not installed, so it supplies the expected texts without
        // affecting what the message boxes read.
        QTranslator oracle;
        QVERIFY(oracle.load(file));
        // Context and source text must match Qt's own lookup for standard buttons exactly,
        // including the ampersand in "&Yes".
        const QString chinese_cancel = oracle.translate("QPlatformTheme", "Cancel");
        const QString chinese_yes = oracle.translate("QPlatformTheme", "&Yes");
        // translate returns an empty string for an entry it does not find; without this check a
        // wrong context would surface later as a confusing mismatch.
        QVERIFY(!chinese_cancel.isEmpty() && !chinese_yes.isEmpty());

        // Taken before the first switch, so the way back to English is compared with the real
        // starting texts. The check below uses contains because the text may carry a mnemonic
        // ampersand.
        const QString english_cancel = button_text(QMessageBox::Cancel);
        const QString english_yes = button_text(QMessageBox::Yes);
        QVERIFY(english_cancel.contains(QLatin1String("Cancel")));
        QVERIFY(!window->qt_translations->installed());

        window->switch_language(QStringLiteral("zh"));
        QVERIFY(window->qt_translations->installed());
        QCOMPARE(button_text(QMessageBox::Cancel), chinese_cancel);
        QCOMPARE(button_text(QMessageBox::Yes), chinese_yes);
        // Choosing Chinese again installs nothing twice: English comes back with one switch.
        window->switch_language(QStringLiteral("zh"));

        window->switch_language(QStringLiteral("en"));
        QVERIFY(!window->qt_translations->installed());
        QCOMPARE(button_text(QMessageBox::Cancel), english_cancel);
        QCOMPARE(button_text(QMessageBox::Yes), english_yes);
    }

    void stored_chinese_brings_qt_texts_from_the_first_refresh()
    {
        // The window from init has already been built without this setting, so it goes first and a
        // new one is built once the language is stored.
        window.reset();
        QSettings(QStringLiteral("Quorl"), QStringLiteral("VorizuZovivede"))
            .setValue(QStringLiteral("language"), QStringLiteral("zh"));
        window = std::make_unique<EnhancedVorizuZovivede>();
        // Building the window installs nothing yet; the start-up refresh is what applies the
        // stored language.
        QVERIFY(!window->qt_translations->installed());
        QVERIFY(corvane_test::wait_for_startup_refresh(*window));
        QVERIFY(window->qt_translations->installed());
        // Translators belong to the application rather than to the window, so Chinese is taken out
        // again, and the stored key with it, before other tests run.
        window->switch_language(QStringLiteral("en"));
        QSettings(QStringLiteral("Quorl"), QStringLiteral("VorizuZovivede")).remove(QStringLiteral("language"));
    }

    void missing_font_notice_once_exactly_when_no_font_covers_chinese()
    {
        const bool font_there = fontconfig_has_simplified_chinese();
        QCOMPARE(app::simplified_chinese_font_installed(), font_there);

        // Capturing starts before the first switch, so a notice printed too early or twice would
        // be counted.
        corvane_test::StdoutCapture out;
        window->switch_language(QStringLiteral("en"));
        QVERIFY(recorder->boxes.isEmpty());
        // Chinese is chosen twice with English in between; the second choice must not repeat the
        // notice.
        window->switch_language(QStringLiteral("zh"));
        window->switch_language(QStringLiteral("en"));
        window->switch_language(QStringLiteral("zh"));

        const QString notice = notice_text(*window);
        QVERIFY(notice.contains(QLatin1String("fonts-wqy-microhei")));
        if (font_there) {
            QVERIFY(recorder->boxes.isEmpty());
            QVERIFY(!QString::fromUtf8(out.text()).contains(notice));
            return;
        }
        // The newline is part of the pattern, so the notice has to end its printed line.
        QCOMPARE(QString::fromUtf8(out.text()).count(notice + QLatin1Char('\n')), 1);
        QCOMPARE(recorder->boxes.size(), 1);
        const dialogs::BoxRequest &box = recorder->boxes.first();
        QCOMPARE(box.kind, dialogs::BoxKind::Information);
        // QCOMPARE needs both sides to have the same type, hence the cast to QWidget.
        QCOMPARE(box.parent, static_cast<QWidget *>(window.get()));
        // The box holds both languages, English first, so it can be read even where the Chinese
        // half has no glyphs.
        QVERIFY(box.text.startsWith(notice));
        QVERIFY(box.text.endsWith(lookup_text(window->translations, QStringLiteral("zh"),
                                              QStringLiteral("chinese_font_missing"))));
    }
};

CORVANE_TEST_MAIN(LocaleSupportTest)
#include "test_locale_support.moc"
