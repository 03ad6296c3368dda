#pragma once
// What a screen reader says after an answer, and of the question on show at start-up and after a
// change of set. The answer keys leave the focus where it is, and a screen reader speaks changes
// only of what has the focus, so the words come another way that screen readers speak at once: a
// notification, an object of the window that takes no room and no focus and appears with each
// message.

#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <string>

#include "engine/quiz.h"

namespace orv14 {

std::string AnswerAnnouncement(const AnswerOutcome& outcome);

// How long after the window gets the focus the question on show is told. Long enough for the
// activation's events, the focus's among them, so that a screen reader speaks the window and its
// focus first; and for the screen reader to catch up with the events of the boxes that just
// closed: Orca drops a notification that appears while more than 50 events wait for it, as the
// file dialog's closing leaves.
inline constexpr std::chrono::milliseconds kQuestionAfterFocus{500};
// The names of a question, as an answer's words give those of the next one.
std::string QuestionAnnouncement(const std::array<std::string, kAnswerButtons>& names);

// The object that carries the words: read by screen readers as a notification.
class Notification : public QWidget {
    Q_OBJECT

public:
    explicit Notification(QWidget* parent);

    // Shown anew with `text` as its name.
    void Show(const QString& text);
    // Shown with `text` once its window has the focus: at once if it has it.
    void ShowOnceActive(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HasFocus() const;
    void ShowWaiting();

    // Words held back until the window has the focus: a screen reader speaking the window as it
    // gets the focus would talk over them, or never hear of them.
    QString waiting_;
};

class Announcer {
public:
    // The notification is made a child of `parent`, at its corner, without size.
    explicit Announcer(QWidget* parent);

    // Tells how an answer went, in the words the window shows.
    void Tell(const AnswerOutcome& outcome);
    // Tells the names of the question on show, once the window has the focus.
    void TellQuestion(const Quiz& quiz);

    // Spoken by a screen reader as soon as it hears of it.
    void Say(const QString& text);

private:
    Notification* notification_;
};

// Said when Practise Misses is turned on or off: the check mark is not seen.
std::string PractiseMissesAnnouncement(bool on);

} // namespace orv14
