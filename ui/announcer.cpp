/*
 * Builds the sentences for answers and questions and has them spoken through a child widget that
 * is hidden and shown again for each message. An answer goes straight to Show; a question is
 * parked in waiting_ until the window is active and kQuestionAfterFocus has passed. Both paths end
 * in Show, which empties waiting_, so an answer given meanwhile drops the question still waiting.
 */
#include "ui/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace orv14 {

namespace {

QAccessibleInterface* NotificationAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(Notification::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

std::string AnswerAnnouncement(const AnswerOutcome& outcome)
{
    if (!outcome.right)
        return "Wrong: " + outcome.answered;
    return "Right: " + outcome.answered + ". " + QuestionAnnouncement(outcome.next) + ". "
        + outcome.problemsDone + ". " + outcome.percentFirst;
}

std::string QuestionAnnouncement(const std::array<std::string, kAnswerButtons>& names)
{
    return "Next: " + names[0] + ", " + names[1] + ", " + names[2];
}

Notification::Notification(QWidget* parent) : QWidget(parent)
{
    // Runs once per process, however many notifications are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(NotificationAccessible);
        return true;
    }();
    (void)factoryInstalled;
    // `parent` must not be null and must already be in its final window: the filter goes on the
    // window it has now.
    parent->window()->installEventFilter(this);
}

void Notification::Show(const QString& text)
{
    // Screen readers speak a notification when it appears.
    hide();
    setAccessibleName(text);
    // Cleared only after the name is set: ShowWaiting passes waiting_ itself by reference, so
    // clearing it first would leave an empty name.
    waiting_.clear();
    show();
}

void Notification::ShowOnceActive(const QString& text)
{
    waiting_ = text;
    if (HasFocus())
        ShowWaiting();
}

bool Notification::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && watched == window() && !waiting_.isEmpty())
        ShowWaiting();
    return QWidget::eventFilter(watched, event);
}

// The window itself, not a box or the chooser above it, which a window counts as active too.
bool Notification::HasFocus() const
{
    return QApplication::activeWindow() == window();
}

void Notification::ShowWaiting()
{
    // If the window is inactive when the timer fires, the words stay in waiting_ for the next
    // activation. Two activations within the delay start two timers; the first to speak empties
    // waiting_, and the second does nothing.
    QTimer::singleShot(kQuestionAfterFocus, this, [this] {
        if (!waiting_.isEmpty() && HasFocus())
            Show(waiting_);
    });
}

Announcer::Announcer(QWidget* parent) : notification_(new Notification(parent))
{
    notification_->setObjectName(QStringLiteral("announcement"));
    notification_->setFocusPolicy(Qt::NoFocus);
    notification_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notification_->setGeometry(0, 0, 0, 0);
    // Hidden explicitly, or Qt would show it along with its parent, before there are words to
    // tell.
    notification_->hide();
}

void Announcer::Tell(const AnswerOutcome& outcome)
{
    Say(QString::fromStdString(AnswerAnnouncement(outcome)));
}

void Announcer::TellQuestion(const Quiz& quiz)
{
    std::array<std::string, kAnswerButtons> names;
    for (int slot = 0; slot < kAnswerButtons; ++slot)
        names[slot] = Quiz::CaptionFromFileName(quiz.ChoiceNames()[slot]);
    notification_->ShowOnceActive(QString::fromStdString(QuestionAnnouncement(names)));
}

void Announcer::Say(const QString& text)
{
    notification_->Show(text);
}

std::string PractiseMissesAnnouncement(bool on)
{
    return on ? "Practise Misses on" : "Practise Misses off";
}

} // namespace orv14
