/*
 * Builds one of three forms with the code uic generates and keeps it to be measured. The
 * constructor reads the designed bounds and polishes the fonts, so that later calls only look a
 * control up by name and report its geometry or font.
 */
#include "ui/designed_form.h"

#include <QDialog>
#include <QMainWindow>
#include <QWidget>
#include <stdexcept>

#include "ui/controls.h"
#include "ui_ChangeSetDialogU1.h"
#include "ui_HowToChooseU1.h"
#include "ui_orv14u1.h"

namespace orv14 {

namespace {

template <typename FormUi, typename Widget> std::unique_ptr<QWidget> Make()
{
    auto form = std::make_unique<Widget>();
    // The Ui object is a temporary: setupUi makes the controls children of the form, which owns
    // them from then on.
    FormUi().setupUi(form.get());
    return form;
}

std::unique_ptr<QWidget> MakeForm(const QString& name)
{
    if (name == QLatin1String("orv14f1"))
        return Make<Ui::orv14f1, QMainWindow>();
    if (name == QLatin1String("ChangeSetDialogF1"))
        return Make<Ui::ChangeSetDialogF1, QDialog>();
    if (name == QLatin1String("HowToChooseF1"))
        return Make<Ui::HowToChooseF1, QWidget>();
    throw std::invalid_argument("no form " + name.toStdString());
}

} // namespace

// form_ is declared before bounds_, so the form exists when its bounds are read.
DesignedForm::DesignedForm(const QString& name)
    : form_(MakeForm(name)),
      bounds_(DesignedBounds(*form_))
{
    ApplyDesignedFonts(*form_);
}

// Defaulted here, where QWidget is complete, as unique_ptr needs to delete the form.
DesignedForm::~DesignedForm() = default;

const QWidget& DesignedForm::Control(const QString& name) const
{
    const auto* control = form_->findChild<const QWidget*>(name);
    if (!control)
        throw std::invalid_argument("no control " + name.toStdString() + " on "
                                    + form_->objectName().toStdString());
    return *control;
}

QRect DesignedForm::Place(const QString& control) const
{
    return Control(control).geometry();
}

int DesignedForm::FontPixels(const QString& control) const
{
    return (control.isEmpty() ? *form_ : Control(control)).font().pixelSize();
}

} // namespace orv14
