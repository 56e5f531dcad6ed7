#include "Application.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

// Every widget test runs on Qt's offscreen platform, whatever the shell says,
// and keeps Qt's own settings (the file dialog's) away from the user's.
int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
