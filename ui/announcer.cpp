#include "ui/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "engine/quiz.h"

namespace orv14 {

namespace {

constexpr const char* kNotificationRole = "orv14Notification";

QAccessibleInterface* NotificationAccessible(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(kNotificationRole).toBool())
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return nullptr;
}

} // namespace

std::string AnswerAnnouncement(const AnswerOutcome& outcome)
{
    if (!outcome.right)
        return "Wrong: " + outcome.answered;
    return "Right: " + outcome.answered + ". Next: " + outcome.next[0] + ", " + outcome.next[1]
        + ", " + outcome.next[2] + ". " + outcome.problemsDone + ". " + outcome.percentFirst;
}

Announcer::Announcer(QWidget* parent) : notification_(new QWidget(parent))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(NotificationAccessible);
        return true;
    }();
    (void)factoryInstalled;
    notification_->setObjectName(QStringLiteral("announcement"));
    notification_->setProperty(kNotificationRole, true);
    notification_->setFocusPolicy(Qt::NoFocus);
    notification_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notification_->setGeometry(0, 0, 0, 0);
    notification_->hide();
}

void Announcer::Say(const QString& text)
{
    // Screen readers speak a notification when it appears.
    notification_->hide();
    notification_->setAccessibleName(text);
    notification_->show();
}

void Announcer::CaptionShown(int slot, const std::string& caption)
{
    captions_.at(static_cast<std::size_t>(slot)) = caption;
}

void Announcer::ScoreShown(ScoreLine line, const std::string& text)
{
    if (line == ScoreLine::ProblemsDone)
        problemsDone_ = text;
    else if (line == ScoreLine::PercentFirst)
        percentFirst_ = text;
}

void Announcer::AnswerAloud(Quiz& quiz, int slot)
{
    AnswerOutcome outcome;
    outcome.answered = captions_.at(static_cast<std::size_t>(slot));
    // A right answer shows the next question, whose captions and score the quiz tells meanwhile.
    outcome.right = quiz.AnswerClick(slot);
    if (outcome.right) {
        outcome.next = captions_;
        outcome.problemsDone = problemsDone_;
        outcome.percentFirst = percentFirst_;
    }
    Say(QString::fromStdString(AnswerAnnouncement(outcome)));
}

} // namespace orv14
