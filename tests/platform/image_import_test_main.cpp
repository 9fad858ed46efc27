#include <gtest/gtest.h>

#include <QCoreApplication>

// The import delivers its results through the event loop, and the HTTP tests serve from it too.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
