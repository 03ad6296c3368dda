#pragma once
// The help window that explains what a question set is; made hidden at start.

#include <QWidget>

namespace orv14 {

class THowToChooseF1 : public QWidget {
public:
    explicit THowToChooseF1(QWidget* parent = nullptr);
};

} // namespace orv14
