#pragma once
// How the quiz reaches the main window's controls. The Qt window implements it; tests record.

#include <string>
#include <vector>

namespace orv14 {

inline constexpr int kAnswerButtons = 3;

enum class AnswerColour { Normal, Red };

enum class ScoreLine { RightFirstTime, RightSecondTime, ProblemsDone, PercentFirst };

struct PictureResult {
    bool shown = true;
    std::string reason; // why it could not be shown, when not shown
};

class QuizView {
public:
    virtual ~QuizView() = default;
    virtual void SetAnswerCaption(int slot, const std::string& caption) = 0;
    virtual void SetAnswerColour(int slot, AnswerColour colour) = 0;
    virtual void SetScoreLabel(ScoreLine line, const std::string& text) = 0;
    // The label right of "Questions from:".
    virtual void SetDataFrom(const std::string& folder) = 0;
    // The set in use changed (a scan was adopted or the built-in set taken): its pictures' paths.
    virtual void QuestionSetInUse(const std::vector<std::string>& paths) { (void)paths; }
    // The pictures of the questions already drawn to come next, in the order they will be shown
    // (empty when a change of set has discarded them).
    virtual void QuestionsAhead(const std::vector<std::string>& paths) { (void)paths; }
    // Loads, fits and places the question's picture.
    virtual PictureResult ShowQuestionPicture(const std::string& path) = 0;
};

} // namespace orv14
