// The start-up baseline: an empty Qt window of the main window's size, from the same build.
#include <QApplication>
#include <QWidget>

#include "ui/form_layout.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    const orv14::Place bounds = orv14::kMainWindowLayout.bounds;
    window.setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    window.show();
    return app.exec();
}
