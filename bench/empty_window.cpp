// The start-up baseline: an empty Qt window of the main window's size, from the same build.
#include <QApplication>
#include <QWidget>

#include "ui/designed_form.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.setGeometry(orv14::DesignedForm(QStringLiteral("orv14f1")).Bounds());
    window.show();
    return app.exec();
}
