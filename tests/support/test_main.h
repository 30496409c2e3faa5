#pragma once

#include "app/application.h"

#include <QtTest>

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
