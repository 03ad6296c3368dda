#include "ui/first_picture.h"

#include <QThread>

#include "engine/quiz.h"
#include "settings/settings.h"

namespace orv14 {

namespace {

// The window's own start-up shows every notice; this one shows none.
class SilentPrompts final : public Prompts {
public:
    void ShowMessage(const std::string&) override { }
    ModalResult MessageDlgPos(const std::string&, int, int) override { return ModalResult::No; }
    void ShowError(const std::string&) override { }
    std::string OpenFile(const OpenFileRequest&) override { return {}; }
};

// Keeps the set and the first picture the quiz would show.
class ForeseenView final : public QuizView {
public:
    void SetAnswerCaption(int, const std::string&) override { }
    void SetAnswerColour(int, AnswerColour) override { }
    void SetScoreLabel(ScoreLine, const std::string&) override { }
    void SetDataFrom(const std::string&) override { }
    void QuestionSetInUse(const std::vector<std::string>& paths) override { set = paths; }
    PictureResult ShowQuestionPicture(const std::string& path) override
    {
        if (first.empty())
            first = path;
        return {};
    }

    std::vector<std::string> set;
    std::string first;
};

} // namespace

StartedPictures StartFirstPicture(const std::function<std::string()>& programFolder,
                                  const StdRandomSource& seeded,
                                  std::unique_ptr<PicturePreparer> preparer)
{
    // Qt takes the first thread that touches it for its main thread; the decode's workers touch
    // it (a picture is a QImage), and may do so before the program's QApplication exists. Without
    // this the window's thread would not be Qt's main thread, and its first paint lags seconds.
    QThread::currentThread();
    StartedPictures started;
    try {
        started.preparer = preparer ? std::move(preparer) : std::make_unique<PicturePreparer>();
        SilentPrompts prompts;
        RepeatableRandom random(seeded);
        const Services services{prompts, random, programFolder};
        ForeseenView view;
        Quiz quiz(view, services);
        quiz.BeginStart();
        const StoredSettings settings = ReadSettings(services);
        quiz.SetStretchImages(settings.StretchImages);
        quiz.Start(settings.QuestionFolder);
        if (view.first.empty() || view.set.empty())
            return started;
        // As the window asks before it is shown: its designed panel and box, the primary
        // screen's ratio being unknown yet.
        DisplayRequest request = PictureFeed::RequestFor(
            settings.StretchImages, {main_form::kBoxWidth, main_form::kBoxHeight},
            {main_form::kPanelWidth, main_form::kPanelHeight}, 1.0);
        const PreparationKey key = PictureFeed::KeyOf(request);
        started.preparer->Prepare(view.set, std::move(request), key, {}, view.first);
        // Asked for now, without waiting: the urgent thread starts on it.
        started.preparer->Fetch(view.first, key, std::chrono::milliseconds(0));
        started.set = std::move(view.set);
        started.first = std::move(view.first);
        started.key = key;
    } catch (...) {
        // The window's start-up runs the same steps and reports what failed.
        started.set.clear();
        started.first.clear();
    }
    return started;
}

} // namespace orv14
