/*
 * Records what a quiz tells its view, so that a test can read it back from public fields.
 * Captions, colours, labels and the data folder keep only their last value, while pictures, sets
 * in use and questions ahead grow by one entry per call. Captions and pictures also go into one
 * common list of calls, which shows their order relative to each other.
 */
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/quiz_view.h"

namespace orv14::testing {

// Keeps what the window would show, and the order of the calls that matter.
class RecordingView : public QuizView {
public:
    void SetAnswerCaption(int slot, const std::string& caption) override
    {
        captions.at(slot) = caption;
        calls.push_back("caption" + std::to_string(slot));
    }
    void SetAnswerColour(int slot, AnswerColour colour) override { colours.at(slot) = colour; }
    void SetScoreLabel(ScoreLine line, const std::string& text) override { labels[line] = text; }
    void SetDataFrom(const std::string& folder) override { dataFrom = folder; }
    void QuestionSetInUse(const std::vector<std::string>& paths) override
    {
        setsInUse.push_back(paths);
    }
    PictureResult ShowQuestionPicture(const std::string& path) override
    {
        pictures.push_back(path);
        calls.push_back("picture");
        // The path is recorded before this check, so a picture named in badPictures still appears
        // in pictures and calls. A test has to fill the set before the call that should fail.
        if (badPictures.count(path))
            return {false, "it is damaged"};
        return {};
    }

    std::array<std::string, 3> captions;
    std::array<AnswerColour, 3> colours{AnswerColour::Normal, AnswerColour::Normal,
                                        AnswerColour::Normal};
    std::map<ScoreLine, std::string> labels;
    std::string dataFrom;
    std::vector<std::vector<std::string>> setsInUse;
    std::vector<std::string> pictures;
    std::vector<std::string> calls;
    std::set<std::string> badPictures;
};

// Keeps, besides, each order of the questions ahead that the window is told.
class AheadView : public RecordingView {
public:
    void QuestionsAhead(const std::vector<std::string>& paths) override { ahead.push_back(paths); }
    std::vector<std::vector<std::string>> ahead;
};

} // namespace orv14::testing
