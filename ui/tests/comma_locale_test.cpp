// The score under a locale whose decimal separator is a comma, with the window asking the system
// for the separator as the program does.

#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>

#include <cstdlib>

#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

// Set while the program starts, before main and so before Qt first reads the locale: the user's
// number format is German (Qt reads LC_ALL, then LC_NUMERIC, then LANG; it needs no installed
// C locale for it).
const bool kCommaLocale = [] {
    ::unsetenv("LC_ALL");
    return ::setenv("LC_NUMERIC", "de_DE.UTF-8", 1) == 0;
}();

} // namespace

TEST_F(MainWindowFixture, ResetShowsAPointAndAnswersTheUsersSeparator)
{
    ASSERT_TRUE(kCommaLocale);
    ASSERT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","))
        << "the system's number format has a comma";
    decimalSeparator.clear(); // the window asks the system, as the program's main block has it
    WriteBuiltInPictures();
    Start();
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 0.0")
        << "a fixed text, always with a point";
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 100,0");
    QTest::mouseClick(WrongButton(), Qt::LeftButton);
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 50,0");
    prompts.answers = {ModalResult::Yes};
    QTest::mouseClick(Button("buRestart"), Qt::LeftButton);
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 0.0");
}
