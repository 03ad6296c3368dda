#pragma once
// What a screen reader says after an answer. The answer keys leave the focus where it is, and a
// screen reader speaks changes only of what has the focus, so the words come another way that
// screen readers speak at once: a notification, an object of the window that takes no room and
// no focus and appears with each message.

#include <QString>
#include <array>
#include <string>

#include "engine/quiz_view.h"

class QWidget;

namespace orv14 {

class Quiz;

// What the player learns from one answer: the name answered and whether it was right; after a
// right one, the names of the next question and the score lines as the window shows them.
struct AnswerOutcome {
    bool right = false;
    std::string answered;
    std::array<std::string, kAnswerButtons> next;
    std::string problemsDone;
    std::string percentFirst;
};

std::string AnswerAnnouncement(const AnswerOutcome& outcome);

class Announcer {
public:
    // The notification is made a child of `parent`, at its corner, without size.
    explicit Announcer(QWidget* parent);

    // What the quiz tells the window, kept for the words after the next answer: an answer's
    // caption, a score line.
    void CaptionShown(int slot, const std::string& caption);
    void ScoreShown(ScoreLine line, const std::string& text);

    // Answers with the button in `slot` and tells the outcome, in the words the window shows.
    void AnswerAloud(Quiz& quiz, int slot);

    // Spoken by a screen reader as soon as it hears of it.
    void Say(const QString& text);

private:
    QWidget* notification_;
    std::array<std::string, kAnswerButtons> captions_;
    std::string problemsDone_;
    std::string percentFirst_;
};

} // namespace orv14
