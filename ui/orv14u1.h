#pragma once
// The main window: picture, answers, score, menu; start-up and shutdown.

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "engine/quiz.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "ui/application.h"
#include "ui/picture_feed.h"
#include "ui/window_placement.h"

class QPushButton;

namespace Ui {
class orv14f1;
}

namespace orv14 {

class Announcer;
class CloseGuard;
class PictureBox;
class TChangeSetDialogF1;
class THelpViewer;
class THowToChooseF1;

class Torv14f1 : public QMainWindow, public QuizView {
    Q_OBJECT

public:
    // `services.decimalSeparator` empty: the system locale's. `terminate` ends the event loop at
    // once, running no close handler; `endProgram` ends the program after a confirmed close.
    // `pictures`: a preparer made before the window, maybe started on the first picture.
    Torv14f1(Services services, Application& application, std::function<void()> terminate,
             std::function<void()> endProgram, StartedPictures pictures = {},
             QWidget* parent = nullptr);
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

    // Practising misses: off at every start, and never saved.
    void menPractiseMissesClick();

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

    // QuizView
    void SetAnswerCaption(int slot, const std::string& caption) override;
    void SetAnswerColour(int slot, AnswerColour colour) override;
    void SetScoreLabel(ScoreLine line, const std::string& text) override;
    void SetDataFrom(const std::string& folder) override;
    PictureResult ShowQuestionPicture(const std::string& path) override;
    void QuestionSetInUse(const std::vector<std::string>& paths) override;
    void QuestionsAhead(const std::vector<std::string>& paths) override;

    // What a confirmed close writes to the settings file: the fitting choice, the folder in use,
    // the window's state and bounds.
    StoredSettings SettingsToStore() const;

    const Services& services() const { return services_; }
    // For tests and benchmarks: the quiz, read only.
    const Quiz& QuizState() const { return quiz_; }
    // For tests and benchmarks: how the window gets its pictures.
    PictureFeed& Pictures() { return feed_; }
    const PictureFeed& Pictures() const { return feed_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void Answer(int slot);
    QPushButton* AnswerButton(int slot) const;
    // How pictures are loaded now: fitted or not, the panel's size, the screen's pixel ratio.
    DisplayRequest CurrentRequest() const;

    Application& application_;
    std::function<void()> terminate_;
    std::function<void()> endProgram_;
    Services services_;
    Quiz quiz_;
    // The quiz state that belongs to the window.
    bool Initialising = false;
    bool DeveloperMode = false;
    std::int32_t BoxWidth = 0;
    std::int32_t BoxHeight = 0;

    // The form, from its Designer file; its controls keep the names of its design.
    std::unique_ptr<Ui::orv14f1> ui_;

    // Tells a screen reader how each answer went; owned by the window.
    std::unique_ptr<Announcer> announcer_;
    // Holds back the window system's close requests while the close question is up; a child.
    CloseGuard* closeGuard_ = nullptr;
    // The latest chooser, while it exists.
    QPointer<TChangeSetDialogF1> chooser_;
    // The help file's viewer: made at the first Help, a window of its own owned by this one.
    THelpViewer* helpViewer_ = nullptr;
    THowToChooseF1* howToChoose_ = nullptr;
    PictureFeed feed_;
    WindowPlacement placement_;
    QSize boxSize_; // the picture box's size while a picture is being placed
    bool stretch_ = false;
};

} // namespace orv14
