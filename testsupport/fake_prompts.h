/*
 * Lets a test run code that opens modal boxes or draws random numbers, with no user and no real
 * chance. The test fills the queues, the code under test calls the `Prompts` and `RandomSource`
 * overrides, and the test then reads what was recorded. An empty queue is no error: a question
 * comes back as closed, a file pick as an empty name, and a random draw falls back to the seeded
 * generator.
 */
#pragma once
// A scripted stand-in for the modal boxes: records every box and answers from a queue.

#include <deque>
#include <string>
#include <vector>

#include "platform/prompts.h"
#include "platform/random.h"

namespace orv14::testing {

// For an open-file box `text` holds the request's title; `x` and `y` stay 0 for all kinds but
// Question.
struct RecordedBox {
    enum class Kind { Message, Question, Error, OpenFile } kind;
    std::string text;
    int x = 0;
    int y = 0;
};

class FakePrompts : public Prompts {
public:
    void ShowMessage(const std::string& text) override
    {
        boxes.push_back({RecordedBox::Kind::Message, text});
    }
    // The box is recorded before the queue is looked at, so a question without a scripted answer
    // still shows in `boxes`.
    ModalResult MessageDlgPos(const std::string& text, int x, int y) override
    {
        boxes.push_back({RecordedBox::Kind::Question, text, x, y});
        if (answers.empty())
            return ModalResult::Closed;
        const ModalResult r = answers.front();
        answers.pop_front();
        return r;
    }
    void ShowError(const std::string& text) override
    {
        boxes.push_back({RecordedBox::Kind::Error, text});
    }
    std::string OpenFile(const OpenFileRequest& request) override
    {
        boxes.push_back({RecordedBox::Kind::OpenFile, request.title});
        lastOpenFile = request;
        if (pickedFiles.empty())
            return {};
        std::string r = pickedFiles.front();
        pickedFiles.pop_front();
        return r;
    }

    // Keeps the order of showing within one kind; the order between kinds can be read only from
    // `boxes`.
    std::vector<std::string> texts(RecordedBox::Kind kind) const
    {
        std::vector<std::string> out;
        for (const auto& b : boxes)
            if (b.kind == kind)
                out.push_back(b.text);
        return out;
    }
    std::vector<std::string> messages() const { return texts(RecordedBox::Kind::Message); }
    std::vector<std::string> questions() const { return texts(RecordedBox::Kind::Question); }
    std::vector<std::string> errors() const { return texts(RecordedBox::Kind::Error); }

    std::vector<RecordedBox> boxes;
    std::deque<ModalResult> answers; // answers to questions; empty: the box is closed
    std::deque<std::string> pickedFiles; // results of the open-file dialog; empty: cancel
    OpenFileRequest lastOpenFile;
};

// Draws from a script, then from a fixed-seed generator.
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(unsigned seed = 7) : fallback_(seed) { }
    void Randomize() override { ++randomizeCalls; }
    // A scripted value is returned without a check against `n`, so the script must hold values the
    // caller can use.
    int Random(int n) override
    {
        if (!script.empty()) {
            const int v = script.front();
            script.pop_front();
            return v;
        }
        return fallback_.Random(n);
    }
    std::deque<int> script;
    int randomizeCalls = 0;

private:
    StdRandomSource fallback_;
};

} // namespace orv14::testing
