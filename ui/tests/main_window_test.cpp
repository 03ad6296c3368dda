#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include "scramble/scramble.h"
#include "scramble/stored_texts.h"
#include "ui/picture_box.h"
#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

const std::string kLongNotice =
    "The application will run with...\r\r         images NOT stretched\r\r... which may be useful for checking the "
    "native sizes of a new question set.\r\rGenerally speaking, using the stretch function improves the user's "
    "experience. \r\rUse the \"Stretch\" option on the menu to change your \"stretch/ don't stretch\" choice.\r";

bool IsRed(QPushButton* b)
{
    return b->palette().color(QPalette::ButtonText) == QColor(Qt::red);
}

} // namespace

TEST_F(MainWindowFixture, FirstRunShowsTheProgramFolderSetWithDefaults)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.front().text;
    EXPECT_EQ(w.windowTitle().toStdString(), "ORV14- Learning with Images. Version: 10Aug12");
    EXPECT_EQ(application.Title, "ORV14");
    EXPECT_EQ(application.HelpFile, "ORV14.hlp");
    EXPECT_EQ(Label("laSpecMsg"), UnscrambleText(stored::StartupLabel));
    EXPECT_EQ(Label("laDataFrom"), programDir.folder());
    EXPECT_EQ(Label("laRtFirstTime"), "Right First Time: 0");
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 0.0");
    EXPECT_EQ(w.quiz().RestartCount, 99);
    EXPECT_FALSE(w.Initialising);
    EXPECT_EQ(random.randomizeCalls, 1);
    EXPECT_EQ(w.BoxWidth, 383);
    EXPECT_EQ(w.BoxHeight, 207);
    EXPECT_TRUE(w.menDoStretch->isChecked());
    EXPECT_FALSE(w.menDoNOTstretch->isChecked());
    EXPECT_TRUE(w.buZELdebug->isHidden());
    EXPECT_EQ(w.GetWindowState(), WindowState::Normal);
    EXPECT_EQ(QRect(w.GetLeft(), w.GetTop(), w.GetWidth(), w.GetHeight()), QRect(20, 60, 440, 580));
    const auto& q = w.quiz();
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(Button(("buAns" + std::to_string(slot)).c_str())->text().toStdString(),
                  Quiz::CaptionFromFileName(q.ChoiceNames[slot]));
    EXPECT_FALSE(w.Image1->image().isNull());
    EXPECT_EQ(w.Image1->geometry(), QRect(1, 1, 383, 207));
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(MainWindowFixture, StartWithFittingOffShowsOnlyTheLongNotice)
{
    WriteBuiltInPictures();
    WriteSettings("[Images]\nStretch=No\n");
    Torv14f1& w = Start();
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{kLongNotice});
    EXPECT_TRUE(w.menDoNOTstretch->isChecked());
    EXPECT_FALSE(w.menDoStretch->isChecked());
    EXPECT_FALSE(w.quiz().StretchImages);
}

TEST_F(MainWindowFixture, VanishedRememberedFolderFallsBackSilently)
{
    WriteBuiltInPictures();
    WriteSettings("[Questions]\nWhere=" + programDir.folder() + "gone/\n");
    Torv14f1& w = Start();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(w.quiz().QuestionFolder, programDir.folder());
}

TEST_F(MainWindowFixture, RefusedRememberedFolderGivesNoticesAndTheBuiltInSet)
{
    WriteBuiltInPictures();
    TempDir small;
    WritePicture(small.path() / "A.bmp", {10, 10});
    WritePicture(small.path() / "A.jpg", {10, 10});
    WriteSettings("[Questions]\nWhere=" + small.folder() + "\n");
    Torv14f1& w = Start();
    const auto notices = prompts.messages();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], kDuplicateNotice);
    EXPECT_NE(notices[1].find("5)\r"), std::string::npos);
    EXPECT_NE(notices[2].find(UnscrambleText(stored::StartupTag) + " in ORV14, version 10Aug12"), std::string::npos);
    EXPECT_EQ(w.quiz().QuestionFolder, programDir.folder());
    EXPECT_EQ(w.quiz().LastIndex, 5);
    EXPECT_EQ(Label("laDataFrom"), programDir.folder());
}

TEST_F(MainWindowFixture, AnswerClicksThroughTheRealButtons)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    QPushButton* wrong = WrongButton();
    QTest::mouseClick(wrong, Qt::LeftButton);
    EXPECT_TRUE(IsRed(wrong));
    EXPECT_FALSE(IsRed(RightButton()));
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 0");
    const std::string before = w.quiz().CurrentAnswer;
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(Label("laRtSecondTime"), "Right Second Time: 1");
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");
    EXPECT_EQ(w.quiz().PreviousAnswer, before);
    for (const char* name : {"buAns0", "buAns1", "buAns2"})
        EXPECT_FALSE(IsRed(Button(name))) << name;
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(Label("laRtFirstTime"), "Right First Time: 1");
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 50.0");
}

TEST_F(MainWindowFixture, AmpersandInANameIsShownAsItIs)
{
    for (const char* n : {"Tom & Jerry.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"})
        WritePicture(programDir.path() / n, {20, 20});
    random.script = {5, 0, 1, 0}; // names are listed in byte order: the ampersand name is last
    Torv14f1& w = Start();
    EXPECT_EQ(w.buAns0->text().toStdString(), "Tom && Jerry");
}

TEST_F(MainWindowFixture, PicturesArePlacedFittedOrAtTheirOwnSize)
{
    for (const char* n : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"})
        WritePicture(programDir.path() / n, {100, 50});
    Torv14f1& w = Start();
    EXPECT_EQ(w.Image1->geometry(), QRect(1, 9, 382, 191));
    w.menDoNOTstretch->trigger();
    EXPECT_EQ(prompts.messages(),
              (std::vector<std::string>{kLongNotice, "From the NEXT image displayed, the images will NOT be stretched."}));
    EXPECT_EQ(w.Image1->geometry(), QRect(1, 9, 382, 191)) << "nothing changes until the next picture";
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(w.Image1->geometry(), QRect(142, 79, 100, 50));
    w.menDoStretch->trigger();
    EXPECT_EQ(prompts.messages().back(), "From the NEXT image displayed, the images will be stretched.");
    EXPECT_TRUE(w.menDoStretch->isChecked());
    EXPECT_FALSE(w.menDoNOTstretch->isChecked());
}

TEST_F(MainWindowFixture, UnshowablePictureIsReportedAndTheQuizGoesOn)
{
    for (const char* n : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"})
        programDir.write(n, "not a picture at all");
    Torv14f1& w = Start();
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_NE(prompts.messages()[0].find(programDir.folder() + w.quiz().CurrentAnswer), std::string::npos);
    EXPECT_TRUE(w.Image1->image().isNull());
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");
}

TEST_F(MainWindowFixture, EveryClosePathAsksAndOnlyYesWritesOnce)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    const std::function<void()> paths[] = {[&] { QTest::mouseClick(w.buQuit, Qt::LeftButton); },
                                           [&] { w.Quit1->trigger(); }, [&] { w.close(); }};
    for (const auto& path : paths) {
        for (ModalResult declined : {ModalResult::No, ModalResult::Cancel, ModalResult::Closed}) {
            prompts.boxes.clear();
            prompts.answers = {declined};
            path();
            EXPECT_EQ(prompts.questions(), std::vector<std::string>{"Sure? Really want to close the application?"});
            EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
            EXPECT_EQ(endProgramCalls, 0);
        }
    }
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        std::filesystem::remove(SettingsPath());
        prompts.answers = {ModalResult::Yes};
        paths[i]();
        EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
        EXPECT_EQ(endProgramCalls, static_cast<int>(i) + 1);
    }
    const std::string written = ReadFile(SettingsPath());
    EXPECT_NE(written.find("Where=" + programDir.folder() + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Stretch=Yes\n"), std::string::npos) << written;
    EXPECT_EQ(terminateCalls, 0);
}

TEST_F(MainWindowFixture, FailedWriteKeepsTheWindowOpenAndAsksAgain)
{
    WriteBuiltInPictures();
    std::filesystem::create_directory(SettingsPath()); // a folder where the file should be
    Torv14f1& w = Start();
    prompts.answers = {ModalResult::Yes, ModalResult::Yes};
    w.close();
    EXPECT_EQ(prompts.errors(), std::vector<std::string>{"Unable to write to " + SettingsPath().string()});
    EXPECT_EQ(endProgramCalls, 0);
    w.close();
    EXPECT_EQ(prompts.questions().size(), 2u);
    EXPECT_EQ(prompts.errors().size(), 2u);
}

TEST_F(MainWindowFixture, DeveloperExitEndsAtOnceWithoutWriting)
{
    WriteBuiltInPictures();
    TempDir workDir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workDir.path());
    std::string marker = "a";
    marker += UnscrambleText(stored::DeveloperMarker);
    std::filesystem::create_directories(std::filesystem::path(marker).parent_path().empty()
                                            ? workDir.path()
                                            : std::filesystem::path(marker).parent_path());
    std::ofstream(marker) << "";
    Torv14f1& w = Start();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(w.DeveloperMode);
    EXPECT_FALSE(w.buZELdebug->isHidden());
    QTest::mouseClick(w.buZELdebug, Qt::LeftButton);
    EXPECT_EQ(terminateCalls, 1);
    EXPECT_TRUE(prompts.questions().empty());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(MainWindowFixture, SavedStateAndBoundsAreApplied)
{
    WriteBuiltInPictures();
    WriteSettings("[WindowPosnEtc]\nLeft=30\nTop=40\nWidth=500\nHeight=600\nWinState=wsMaximized\n");
    Torv14f1& w = Start();
    EXPECT_EQ(w.GetWindowState(), WindowState::Maximized);
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
}

TEST_F(MainWindowFixture, ControlsSitWhereTheFormPutsThem)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    EXPECT_EQ(w.buQuit->geometry(), QRect(336, 10, 75, 25));
    EXPECT_EQ(w.Panel1->geometry(), QRect(24, 80, 385, 209));
    EXPECT_EQ(w.buAns1->geometry(), QRect(64, 344, 320, 25));
    // A caption wider than its button in the desktop's font widens the button to the left.
    const QRect choose = w.buChoose->geometry();
    EXPECT_EQ(QRect(choose.x(), 448, 379 - choose.x(), 25), choose);
    EXPECT_LE(choose.x(), 264);
    EXPECT_GE(choose.width(), w.buChoose->fontMetrics().horizontalAdvance(QStringLiteral("Choose Question Set")));
    EXPECT_EQ(w.laDataFrom->geometry(), QRect(112, 488, 265, 13));
    EXPECT_TRUE(w.laDataFrom->alignment() & Qt::AlignRight);
    EXPECT_EQ(w.buChoose->text(), QStringLiteral("&Choose Question Set"));
    EXPECT_EQ(w.menStretch->title(), QStringLiteral("Stretch"));
    EXPECT_EQ(w.About1->text(), QStringLiteral("&About"));
}

TEST_F(MainWindowFixture, KeysOneTwoThreeAnswerAndAHeldKeyAnswersOnce)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const auto key = [](int slot) { return static_cast<Qt::Key>(Qt::Key_1 + slot); };

    const int wrong = (w.quiz().CorrectSlot + 1) % 3;
    QTest::keyClick(w.buRestart, key(wrong));
    EXPECT_TRUE(IsRed(Button(("buAns" + std::to_string(wrong)).c_str())));
    EXPECT_EQ(w.quiz().AnswerClicks, 1);

    QTest::keyClick(w.laDataFrom, key(w.quiz().CorrectSlot), Qt::KeypadModifier);
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");

    // An auto-repeated press of the right key answers nothing more.
    const int slot = w.quiz().CorrectSlot;
    qt_sendShortcutOverrideEvent(w.windowHandle(), 0, key(slot), Qt::NoModifier,
                                 QString::number(slot + 1), true);
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");
    QTest::keyClick(w.buQuit, key(slot));
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 2");

    // Alt+Q quits (it asks first), whatever has the focus.
    prompts.answers = {ModalResult::No};
    QTest::keyClick(w.buAns1, Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(prompts.questions(), std::vector<std::string>{"Sure? Really want to close the application?"});
}

TEST_F(MainWindowFixture, ScreenReadersHearNamesAndWrongAnswers)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    for (QWidget* widget : w.clientArea->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << widget->objectName().toStdString();
    }
    const int wrong = (w.quiz().CorrectSlot + 1) % 3;
    QPushButton* button = Button(("buAns" + std::to_string(wrong)).c_str());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), Quiz::CaptionFromFileName(w.quiz().ChoiceNames[wrong]));
    EXPECT_TRUE(a->text(QAccessible::Description).isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Wrong answer"));
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_TRUE(a->text(QAccessible::Description).isEmpty());
}

TEST_F(MainWindowFixture, PicturesRemovedOrReplacedBetweenQuestions)
{
    for (const char* n : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"})
        WritePicture(programDir.path() / n, {40, 20}, Qt::green);
    Torv14f1& w = Start();
    ASSERT_TRUE(prompts.boxes.empty());
    // The worker has the old pictures ready; none of them may be shown now.
    for (int i = 0; i < 2000 && !w.Preparer().Idle(); ++i)
        QTest::qWait(5);
    ASSERT_TRUE(w.Preparer().Idle());
    EXPECT_GE(w.Preparer().ReadyCount(), 5u);
    // Every picture changes under the quiz: half are removed, half replaced by a new size.
    int k = 0;
    for (const char* n : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"}) {
        if (k++ % 2)
            std::filesystem::remove(programDir.path() / n);
        else
            WritePicture(programDir.path() / n, {400, 100}, Qt::red);
    }
    for (int q = 0; q < 6; ++q) {
        const std::size_t before = prompts.messages().size();
        QTest::mouseClick(RightButton(), Qt::LeftButton);
        const std::string answer = w.quiz().CurrentAnswer;
        const bool removed = !std::filesystem::exists(programDir.path() / answer);
        EXPECT_EQ(prompts.messages().size(), before + (removed ? 1 : 0)) << answer;
        if (removed) {
            EXPECT_NE(prompts.messages().back().find(answer), std::string::npos);
            EXPECT_TRUE(w.Image1->image().isNull());
        } else {
            EXPECT_EQ(w.Image1->image().pixelColor(0, 0), QColor(Qt::red)) << answer;
            EXPECT_EQ(w.Image1->size(), QSize(382, 95)); // one short, as the fitting rule gives it
        }
    }
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 6");
}

TEST_F(MainWindowFixture, QuestionFolderVanishingWhileTheQuizRuns)
{
    WriteBuiltInPictures();
    TempDir set;
    for (const char* n : {"A.jpg", "B.jpg", "C.jpg", "D.jpg", "E.jpg", "F.jpg"})
        WritePicture(set.path() / n, {64, 48});
    WriteSettings("[Questions]\nWhere=" + set.folder() + "\n");
    Torv14f1& w = Start();
    ASSERT_EQ(w.quiz().QuestionFolder, set.folder());
    std::filesystem::remove_all(set.path());
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 2");
}

TEST_F(MainWindowFixture, SavedBoundsOffEveryScreenAreBroughtBack)
{
    WriteBuiltInPictures();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    WriteSettings("[WindowPosnEtc]\nLeft=-5000\nTop=-4000\nWidth=440\nHeight=580\n");
    Torv14f1& gone = Start();
    EXPECT_TRUE(screen.intersects(QRect(gone.pos(), gone.size())));
    window.reset();

    WriteSettings("[WindowPosnEtc]\nLeft=30\nTop=40\nWidth=300\nHeight=400\n");
    Torv14f1& w = Start();
    EXPECT_EQ(QRect(w.GetLeft(), w.GetTop(), w.GetWidth(), w.GetHeight()), QRect(30, 40, 300, 400));
    EXPECT_EQ(w.pos(), QPoint(30, 40));
}
