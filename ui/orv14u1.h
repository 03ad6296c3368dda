#pragma once
// The main window: picture, answers, score, menu; start-up and shutdown.

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "engine/quiz.h"
#include "picture/preparer.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "ui/application.h"
#include "ui/form_layout.h"
#include "ui/window_bounds.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace orv14 {

class Announcer;
class CloseGuard;
class PictureBox;
class TChangeSetDialogF1;
class THelpViewer;
class THowToChooseF1;

class Torv14f1 : public QMainWindow, public QuizView, public SettingsWindow {
public:
    // `services.decimalSeparator` empty: the system locale's. `terminate` ends the event loop at
    // once, running no close handler; `endProgram` ends the program after a confirmed close.
    Torv14f1(Services services, Application& application, std::function<void()> terminate,
             std::function<void()> endProgram, QWidget* parent = nullptr);
    ~Torv14f1() override;

    // Start-up and shutdown.
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    void buQuitClick();
    void Quit1Click();
    void buZELdebugClick();

    // Picture display.
    void menDoStretchClick();
    void menDoNOTstretchClick();
    void FitImageToBox();

    // Chooser, About and Help.
    void buChooseClick();
    std::string PickQuestionFolder();
    void About1Click();
    void Help1Click();
    // The About and Help buttons of the design are not on the form; their handlers stay, doing
    // what the menu items do, for whoever calls them.
    void buAbtClick();
    void buHelpClick();
    void ShowAbout();
    void ShowHelp();

    void SetHelpWindow(THowToChooseF1* window) { howToChoose_ = window; }
    THowToChooseF1* HelpWindow() const { return howToChoose_; }

    // QuizView
    void SetAnswerCaption(int slot, const std::string& caption) override;
    void SetAnswerColour(int slot, AnswerColour colour) override;
    void SetScoreLabel(ScoreLine line, const std::string& text) override;
    void SetDataFrom(const std::string& folder) override;
    PictureResult ShowQuestionPicture(const std::string& path) override;
    void QuestionSetInUse(const std::vector<std::string>& paths) override;
    void QuestionsAhead(const std::vector<std::string>& paths) override;

    // SettingsWindow
    WindowState GetWindowState() const override;
    int GetLeft() const override;
    int GetTop() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    void SetWindowState(WindowState state) override;
    void SetLeft(int left) override;
    void SetTop(int top) override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;

    Quiz& quiz() { return quiz_; }
    const Services& services() const { return services_; }
    Prompts& prompts() const { return services_.prompts; }

    // The quiz state that belongs to the window.
    bool Initialising = false;
    bool DeveloperMode = false;
    std::int32_t BoxWidth = 0;
    std::int32_t BoxHeight = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    QPushButton* AnswerButton(int slot) const;
    void ApplyStartBounds();
    void SetAccessibleNames();
    // How pictures are loaded now: fitted or not, the panel's size, the screen's pixel ratio.
    DisplayRequest CurrentRequest() const;
    PreparationKey CurrentKey() const;
    void StartPreparing();
    std::optional<DisplayPicture> AwaitPicture(const std::string& path, const PreparationKey& key);
    static constexpr std::chrono::milliseconds kWaitSlice{10};
    static constexpr qint64 kBusyCursorAfterMs = 100;

    Application& application_;
    std::function<void()> terminate_;
    std::function<void()> endProgram_;
    Services services_;
    Quiz quiz_;

public:
    // For tests and benchmarks: the worker that prepares the set's pictures ahead.
    const PicturePreparer& Preparer() const { return preparer_; }
    // For tests: pictures are decoded through `loader` from now on; nothing prepared is kept.
    void UsePictureLoader(PictureLoader loader)
    {
        preparer_.UseLoader(std::move(loader));
        StartPreparing();
    }

private:
    // Controls, named as in the form's design.
    QWidget* clientArea = nullptr;
    QLabel* laSpecMsg = nullptr;
    QPushButton* buQuit = nullptr;
    QFrame* Panel1 = nullptr;
    PictureBox* Image1 = nullptr;
    QPushButton* buZELdebug = nullptr;
    QPushButton* buAns0 = nullptr;
    QPushButton* buAns1 = nullptr;
    QPushButton* buAns2 = nullptr;
    QLabel* laRtFirstTime = nullptr;
    QLabel* laRtSecondTime = nullptr;
    QLabel* laPrbsDone = nullptr;
    QLabel* laPercFirst = nullptr;
    QPushButton* buRestart = nullptr;
    QPushButton* buChoose = nullptr;
    QLabel* laQsFromLabel = nullptr;
    QLabel* laDataFrom = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* menStretch = nullptr;
    QAction* menDoStretch = nullptr;
    QAction* menDoNOTstretch = nullptr;
    QAction* About1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* Quit1 = nullptr;

    // Tells a screen reader how each answer went; owned by the window.
    std::unique_ptr<Announcer> announcer_;
    // Holds back the window system's close requests while the close question is up; a child.
    CloseGuard* closeGuard_ = nullptr;
    // The latest chooser, while it exists.
    QPointer<TChangeSetDialogF1> chooser_;
    // The help file's viewer: made at the first Help, a window of its own owned by this one.
    THelpViewer* helpViewer_ = nullptr;
    THowToChooseF1* howToChoose_ = nullptr;
    PicturePreparer preparer_;
    std::vector<std::string> setPaths_;
    PreparationKey preparedKey_;
    QSize boxSize_; // the picture box's size while a picture is being placed
    bool autoSize_ = true;
    bool stretch_ = false;
    bool boundsSettled_ = false;
    bool closed_ = false;
    bool preparePending_ = false; // a new set waits for its first questions to be drawn
    WindowState startState_ = WindowState::Normal;
    // As read; a QRect cannot hold every 32-bit width.
    SavedBounds saved_{kMainWindowLayout.bounds.left, kMainWindowLayout.bounds.top,
                       kMainWindowLayout.bounds.width, kMainWindowLayout.bounds.height};
    // Where the window was put, outer bounds; a maximized start restores to it once.
    QRect placedBounds_;
    bool restorePending_ = false;
};

} // namespace orv14
