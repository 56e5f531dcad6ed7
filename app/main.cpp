#include <QApplication>
#include <QWidget>

// Placeholder window until the main window lands.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Trelvik");
    window.show();
    return QApplication::exec();
}
