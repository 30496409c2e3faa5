#include "window_fixture.h"

#include "app/main_window.h"

#include <QtTest>

namespace corvane_test {

bool wait_for_startup_refresh(EnhancedVorizuZovivede &window)
{
    return QTest::qWaitFor([&] { return window.ui_text_refresh_count >= 2; }, 5000);
}

} // namespace corvane_test
