#include <gtest/gtest.h>

#include <QRect>

#include "picture/main_form_sizes.h"
#include "ui/designed_form.h"

using namespace orv14;

// The picture library cannot read the form: the box and panel it keeps must be the form's.
TEST(MainFormSizes, AreTheFormsPictureBoxAndPanel)
{
    const DesignedForm form(QStringLiteral("orv14f1"));
    EXPECT_EQ(form.Place(QStringLiteral("Image1")).size(),
              QSize(main_form::kBoxWidth, main_form::kBoxHeight));
    EXPECT_EQ(form.Place(QStringLiteral("Panel1")).size(),
              QSize(main_form::kPanelWidth, main_form::kPanelHeight));
}
