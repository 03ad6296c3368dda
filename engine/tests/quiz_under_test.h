#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/quiz.h"
#include "engine/tests/recording_view.h"
#include "testsupport/fake_prompts.h"

namespace orv14::testing {

// A quiz over a recording view, with its own boxes and randomness.
template <class View = RecordingView> struct QuizUnder {
    explicit QuizUnder(
        std::function<std::string()> programFolder = [] { return std::string("/prog/"); },
        unsigned seed = 7)
        : random(seed),
          services{prompts, random, std::move(programFolder)}
    { }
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
