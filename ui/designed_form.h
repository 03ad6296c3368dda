#pragma once
// A form as its Designer file makes it, before the program adjusts anything at run time (captions
// widened for the desktop's font, labels sized to their text, the frame taken off): what the
// tests, the benchmarks and the tools measure the program's windows against. Needs a QApplication.

#include <QRect>
#include <QString>
#include <memory>

class QWidget;

namespace orv14 {

class DesignedForm {
public:
    // The form of that object name: "orv14f1", "ChangeSetDialogF1" or "HowToChooseF1". Throws
    // std::invalid_argument for another.
    explicit DesignedForm(const QString& name);
    ~DesignedForm();

    // Where and how big the form opens on the screen, frame included (the main window's defaults,
    // until the settings file says otherwise).
    QRect Bounds() const { return bounds_; }
    // The control's place within its parent. Throws std::invalid_argument when the form has none.
    QRect Place(const QString& control) const;
    // The size in pixels of the form's font, or of the control's.
    int FontPixels(const QString& control = {}) const;
    // The form itself, for walking its controls.
    const QWidget& Form() const { return *form_; }

private:
    const QWidget& Control(const QString& name) const;

    std::unique_ptr<QWidget> form_;
    QRect bounds_;
};

} // namespace orv14
