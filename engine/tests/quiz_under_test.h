#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/quiz.h"
#include "engine/tests/recording_view.h"
#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"

namespace orv14::testing {

// A quiz over a recording view, with its own boxes and randomness.
template <class View = RecordingView> struct QuizUnder {
    explicit QuizUnder(
        std::function<std::string()> programFolder = [] { return std::string("/prog/"); },
        unsigned seed = 7)
        : random(seed),
          services{prompts, random, std::move(programFolder)}
    { }
    // The set in use, its first question on show. The engine never opens the pictures: files of
    // the right names make a question set.
    void UseSet(const TempDir& dir, const std::vector<std::string>& names)
    {
        for (const auto& n : names)
            dir.write(n);
        ASSERT_TRUE(quiz.TryQuestionFolder(dir.folder()));
    }
    AnswerOutcome Right() { return quiz.AnswerClick(quiz.CorrectSlot()); }
    AnswerOutcome Wrong() { return quiz.AnswerClick((quiz.CorrectSlot() + 1) % kAnswerButtons); }
    std::vector<std::string> Labels()
    {
        return {view.labels[ScoreLine::RightFirstTime], view.labels[ScoreLine::RightSecondTime],
                view.labels[ScoreLine::ProblemsDone], view.labels[ScoreLine::PercentFirst]};
    }

    FakePrompts prompts;
    ScriptedRandom random;
    Services services;
    View view;
    Quiz quiz{view, services};
};
using QuizUnderTest = QuizUnder<>;

} // namespace orv14::testing
