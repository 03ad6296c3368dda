#include "ui/HowToChooseU1.h"

namespace orv14 {

THowToChooseF1::THowToChooseF1(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HowToChooseF1"));
    setWindowTitle(QStringLiteral("HowToChooseF1"));
    setGeometry(76, 270, 432, 474);
}

} // namespace orv14
