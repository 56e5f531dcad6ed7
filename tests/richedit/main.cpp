#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need an application object; they always run on the offscreen
// platform so that they need no display and can run side by side.
int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
