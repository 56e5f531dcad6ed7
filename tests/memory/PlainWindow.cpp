// The yardstick for the start under an address-space limit: the least a Qt 6
// window with a label needs, started the way the program starts.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("plain"));
    label.setWindowTitle(QStringLiteral("Plain"));
    label.resize(459, 293);
    label.show();
    return QApplication::exec();
}
