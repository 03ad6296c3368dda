// The start-up baseline: an empty Qt window of the main window's size, from the same build.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.setGeometry(20, 60, 440, 580);
    window.show();
    return app.exec();
}
