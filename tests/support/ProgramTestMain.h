#pragma once

#include "app/Startup.h"

#include <QApplication>
#include <QtTest>

// A test's main that sets up its process as the program sets up its own, before the
// application exists: what reaches the screen, and how, depends on it.
#define CORVANE_TEST_MAIN_AS_PROGRAM(TestObject)                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        prepareProcess();                                                                          \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
