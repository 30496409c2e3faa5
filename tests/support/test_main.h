#pragma once

#include "app/application.h"

#include <QtTest>

// Qt's 5 s default is too short for a loaded machine running a sanitizer build; a condition wait
// costs its whole time only when it fails, so every plain QTRY_* waits up to 30 s.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 30000)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 30000)

namespace corvane_test {

// Points the settings store and the platform plugin at test-owned places; runs before the
// application object exists so that no test reads or writes the user's real settings.
void prepare_environment();

} // namespace corvane_test

#define CORVANE_TEST_MAIN(TestObject)                                                                            \
    int main(int argc, char *argv[])                                                                            \
    {                                                                                                           \
        corvane_test::prepare_environment();                                                                    \
        CorvaneApplication app(argc, argv);                                                                     \
        TestObject test_object;                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                              \
        return QTest::qExec(&test_object, argc, argv);                                                          \
    }
