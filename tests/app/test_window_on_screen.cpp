// The main window on a real X screen (Xvfb, no window manager), run once per screen size: on a
// screen large enough it stands exactly where it is placed; on a smaller one it is fitted into the
// available area, fresh or restored, with every control of every tab on the screen.

#include "app/main_window.h"
#include "app/screen_fit.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTextEdit>

// QTest data columns need their type known to the meta-type system. The macro must stand outside
// any namespace, before the first use of QMargins in addColumn or QFETCH.
Q_DECLARE_METATYPE(QMargins)

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("Quorl"), QStringLiteral("VorizuZovivede"));
}

// Reaches to 100 + 1400 = 1500 across and 100 + 900 = 1000 down, so a 1920x1080 area holds it and
// a 1366x768 one does not. The tests choose their expectation by this.
const QRect kSpecified(100, 100, 1400, 900);

// Asked anew on each call. It leaves out space reserved by panels, so it can be smaller than the
// screen.
QRect available_area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The tool's own controls of the current tab (every one has an object name; Qt's inner parts have
// none or a "qt_" one) that are not wholly on the screen, with where they are.
QStringList controls_off_screen(EnhancedVorizuZovivede &window)
{
    QStringList off;
    QWidget *page = window.tab_widget->currentWidget();
    const QRect screen = available_area();
    const auto check = [&](QWidget *control) {
        // isVisibleTo skips controls hidden on purpose, which have no place on the screen to
        // check.
        if (!control->isVisibleTo(&window) || control->objectName().isEmpty() ||
            control->objectName().startsWith(QLatin1String("qt_")))
            return;
        const QRect on_screen(control->mapToGlobal(QPoint(0, 0)), control->size());
        // A control squeezed to zero width or height is reported too, since the user could not
        // reach it even if its position were on the screen.
        if (control->width() <= 0 || control->height() <= 0 || !screen.contains(on_screen))
            off << QStringLiteral("%1 at %2,%3 %4x%5")
                       .arg(control->objectName())
                       .arg(on_screen.x())
                       .arg(on_screen.y())
                       .arg(on_screen.width())
                       .arg(on_screen.height());
    };
    // findChildren searches all levels below the page, so controls inside group boxes or nested
    // containers are checked as well. A control type outside these five base classes needs a loop
    // of its own.
    for (QAbstractButton *control : page->findChildren<QAbstractButton *>())
        check(control);
    for (QLineEdit *control : page->findChildren<QLineEdit *>())
        check(control);
    for (QTextEdit *control : page->findChildren<QTextEdit *>())
        check(control);
    for (QComboBox *control : page->findChildren<QComboBox *>())
        check(control);
    for (QAbstractSpinBox *control : page->findChildren<QAbstractSpinBox *>())
        check(control);
    return off;
}

void show_and_wait(EnhancedVorizuZovivede &window)
{
    // A failed QVERIFY leaves only this helper, so the calling test goes on, although the failure
    // is recorded.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

} // namespace

class WindowOnScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { store().clear(); }

    void the_screen_is_a_real_one()
    {
        // Other platforms such as offscreen make up their screen, and the fitting would then be
        // checked against nothing real.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!available_area().isEmpty());
    }

    void fresh_start_stands_or_fits()
    {
        EnhancedVorizuZovivede window;
        show_and_wait(window);
        // The screen decides which half of the test applies: exact placement where the specified
        // rectangle fits, otherwise the window with its frame inside the available area.
        if (available_area().contains(kSpecified)) {
            QCOMPARE(window.geometry(), kSpecified);
            QVERIFY(!window.isMaximized());
            return;
        }
        QVERIFY2(available_area().contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
        for (int tab = 0; tab < window.tab_widget->count(); ++tab) {
            window.tab_widget->setCurrentIndex(tab);
            // A page gets its final layout only after events have run, hence the retry. The list
            // is computed again for the message, which then names the controls still off the
            // screen.
            QTRY_VERIFY2(controls_off_screen(window).isEmpty(), qPrintable(controls_off_screen(window).join(QStringLiteral("; "))));
        }
    }

    void restored_geometry_stands_or_fits_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::newRow("small, inside every screen") << QRect(40, 50, 900, 600);
        QTest::newRow("as large as the specified one") << kSpecified;
        // Reaches to 2410 across and 1410 down, so it takes the fitting branch on any smaller
        // area.
        QTest::newRow("larger than any tested screen") << QRect(10, 10, 2400, 1400);
    }
    void restored_geometry_stands_or_fits()
    {
        QFETCH(QRect, stored);
        {
            EnhancedVorizuZovivede window;
            show_and_wait(window);
            window.setGeometry(stored);
            // The window may have a maximum size, and setGeometry cannot exceed it; the expected
            // size is cut to the same limit in each direction.
            QTRY_COMPARE(window.geometry().size(), stored.size().boundedTo(window.maximumSize()));
            QVERIFY(window.close());
        }
        QVERIFY(!store().value(QStringLiteral("geometry")).toByteArray().isEmpty());

        EnhancedVorizuZovivede again;
        show_and_wait(again);
        // The decision uses the rectangle asked for, not the one the first window really reached.
        if (available_area().contains(stored)) {
            QCOMPARE(again.geometry(), stored);
            QVERIFY(!again.isMaximized());
        } else {
            QVERIFY(available_area().contains(again.frameGeometry()));
            QTRY_VERIFY2(controls_off_screen(again).isEmpty(), qPrintable(controls_off_screen(again).join(QStringLiteral("; "))));
        }
    }

    // The rule itself, frame included, on made-up areas.
    void fitted_geometry_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QMargins none;
        // In the order left, top, right, bottom: the frame adds 8 to the width and 34 to the
        // height.
        const QMargins decorated(4, 30, 4, 4);
        QTest::newRow("fits: unchanged") << kSpecified << none << QRect(0, 0, 1920, 1080) << kSpecified;
        QTest::newRow("fits with frame") << kSpecified << decorated << QRect(0, 0, 1920, 1080) << kSpecified;
        QTest::newRow("too large: the whole area") << kSpecified << none << QRect(0, 0, 1366, 768)
                                                   << QRect(0, 0, 1366, 768);
        // The window's own area is what the frame leaves over: x 0 + 4 = 4, y 27 + 30 = 57, width
        // 1366 - 8 = 1358, height 741 - 34 = 707.
        QTest::newRow("too large, with frame and a top panel")
            << kSpecified << decorated << QRect(0, 27, 1366, 741) << QRect(4, 57, 1358, 707);
        // Size and y stay; only x moves, to 1366 - 800 = 566, where the right edges meet.
        QTest::newRow("fits in size, off to the right: moved only")
            << QRect(1000, 100, 800, 600) << none << QRect(0, 0, 1366, 768) << QRect(566, 100, 800, 600);
        // The area's offset has to be kept: the result starts at x 1920, not at 0.
        QTest::newRow("second screen to the right") << QRect(100, 100, 1400, 900) << none
                                                    << QRect(1920, 0, 1366, 768) << QRect(1920, 0, 1366, 768);
        // An empty area must leave the geometry alone instead of shrinking the window to nothing.
        QTest::newRow("no area known: unchanged") << kSpecified << none << QRect() << kSpecified;
    }
    void fitted_geometry()
    {
        QFETCH(QRect, geometry);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect fitted = app::fitted_geometry(geometry, frame, available);
        QCOMPARE(fitted, expected);
        // Beyond the expected value, each row must keep the window plus frame inside the area. An
        // empty area can contain nothing, so that row is left out.
        if (!available.isEmpty())
            QVERIFY(available.contains(fitted.marginsAdded(frame)));
    }
};

CORVANE_TEST_MAIN(WindowOnScreenTest)
#include "test_window_on_screen.moc"
