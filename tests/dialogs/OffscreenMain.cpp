// The dialogs' tests run on Qt's offscreen platform: no display is needed, widgets are real.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// What D-Bus and fontconfig keep for the life of the process (Qt loads them) is no leak of ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
