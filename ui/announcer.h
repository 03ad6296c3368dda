#pragma once
// What a screen reader says after an answer. The answer keys leave the focus where it is, and a
// screen reader speaks changes only of what has the focus, so the words come another way that
// screen readers speak at once: a notification, an object of the window that takes no room and
// no focus and appears with each message.

#include <QString>
#include <array>
#include <string>

class QWidget;

namespace orv14 {

class Quiz;

// What the player learns from one answer: the name answered and whether it was right; after a
// right one, the names of the next question and the score lines as the window shows them.
struct AnswerOutcome {
    bool right = false;
    std::string answered;
    std::array<std::string, 3> next;
    std::string problemsDone;
    std::string percentFirst;
};

std::string AnswerAnnouncement(const AnswerOutcome& outcome);

class Announcer {
public:
    // The notification is made a child of `parent`, at its corner, without size.
    explicit Announcer(QWidget* parent);

    // Spoken by a screen reader as soon as it hears of it.
    void Say(const QString& text);

private:
    QWidget* notification_;
};

// Answers with the button in `slot` and tells the outcome. The names and the score lines are
// read from the window's controls by their names, as they are shown.
void AnswerAloud(Quiz& quiz, int slot, Announcer& announcer, const QWidget& window);

} // namespace orv14
