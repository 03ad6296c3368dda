#pragma once
// What a screen reader says after an answer. The answer keys leave the focus where it is, and a
// screen reader speaks changes only of what has the focus, so the words come another way that
// screen readers speak at once: a notification, an object of the window that takes no room and
// no focus and appears with each message.

#include <QString>
#include <QWidget>
#include <string>

#include "engine/quiz.h"

namespace orv14 {

std::string AnswerAnnouncement(const AnswerOutcome& outcome);

// The object that carries the words: read by screen readers as a notification.
class Notification : public QWidget {
    Q_OBJECT

public:
    explicit Notification(QWidget* parent);
};

class Announcer {
public:
    // The notification is made a child of `parent`, at its corner, without size.
    explicit Announcer(QWidget* parent);

    // Tells how an answer went, in the words the window shows.
    void Tell(const AnswerOutcome& outcome);

    // Spoken by a screen reader as soon as it hears of it.
    void Say(const QString& text);

private:
    Notification* notification_;
};

// Said when Practise Misses is turned on or off: the check mark is not seen.
std::string PractiseMissesAnnouncement(bool on);

} // namespace orv14
