/*
 * Runs the picture quiz: takes a question set from a folder's file names, draws questions, judges
 * clicks and keeps the score. A folder is scanned into fields of its own and copied to the set in
 * use only once accepted, so a refused one leaves the running set alone. Questions wait in a queue
 * that holds good only for the set and the two right answers before it. The first click on a
 * question may change the miss box and redraw the end of that queue. BeginStart randomizes the
 * generator, so it comes before Start, which draws from it.
 */
#include "engine/quiz.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/errors.h"
#include "platform/folders.h"
#include "scramble/scramble.h"
#include "scramble/stored_texts.h"

namespace orv14 {

namespace {

constexpr const char* kDuplicateNotice =
    "The folder you selected may be okay, but there is a slight problem. You have at least two "
    "files with names which differ only in their extension, e.g. \"Red.bmp\" and \"Red.jpg\".\r\r"
    "This isn't allowed. The button names come from the pre-extension part of the name, e.g. "
    "\"Red\", and that part of all the names in the folder must be unique.\r\r"
    "ORV14 will \"drop\" the extra images, e.g. \"Red.jpg\". If, after the extras have been "
    "dropped, there are still enough images to work with, program execution will proceed.\r\r"
    "N.B.: The files are not deleted, just not used.";

constexpr const char* kRightFirstTime = "Right First Time: ";
constexpr const char* kRightSecondTime = "Right Second Time: ";
constexpr const char* kProblemsDone = "Problems done: ";
constexpr const char* kPercentFirst = "Percent right first time: ";
constexpr const char* kShortRestartQuestion = "Put score, etc, back to zero?";
constexpr const char* kLongRestartQuestion =
    "All this does is set score, \"questions done\", etc, back to zero. Proceed?";
constexpr std::uint8_t kLongQuestionEvery = 5;
// Names the chooser in the folder-problem notice.
constexpr const char* kChooserTag = "4Aug12";

// The extension of a name: from its last dot to its end, dot included.
std::string ExtensionOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

} // namespace

Quiz::Quiz(QuizView& view, const Services& services) : view_(view), services_(services) { }

void Quiz::BeginStart()
{
    restartCount_ = kRestartCountAtStart;
    ResetScore();
    services_.random.Randomize();
}

void Quiz::Start(const std::string& savedFolder)
{
    // An unusable saved folder is turned into the kFirstCall marker, so it is handled like a first
    // start, from the program's own folder.
    questionFolder_ = savedFolder;
    if (!FolderHasEntries(questionFolder_))
        questionFolder_ = kFirstCall;
    if (questionFolder_ == kFirstCall)
        questionFolder_ = ProgramFolder();
    candidateFolder_ = questionFolder_;
    if (!ScanQuestionFolder(candidateFolder_)) {
        ReportFolderProblem(UnscrambleText(stored::StartupTag));
        UseBuiltInSet();
    }
    // With both names empty, the first question has no earlier answers to avoid.
    currentAnswer_.clear();
    previousAnswer_.clear();
    ResetScore();
    NextQuestion();
}

bool Quiz::TryQuestionFolder(const std::string& folder)
{
    candidateFolder_ = folder;
    if (!ScanQuestionFolder(candidateFolder_))
        return false;
    // The last two right answers are kept, unlike in Start, so a new folder holding the same names
    // does not offer them again in its first question.
    ResetScore();
    NextQuestion();
    return true;
}

const std::string& Quiz::FolderToPickFrom()
{
    if (!FolderHasEntries(questionFolder_)) {
        ReportFolderProblem(kChooserTag);
        questionFolder_ = ProgramFolder();
    }
    return questionFolder_;
}

bool Quiz::ScanQuestionFolder(const std::string& folder)
{
    scanFolder_ = folder;
    scanAccepted_ = true;
    scanLastIndex_ = -1;
    // The order decides which file survives a shared stem: "Red.bmp" is collected before
    // "Red.jpg", and the later entry is the one dropped.
    CollectByExtension("bmp");
    CollectByExtension("jpg");
    CollectByExtension("jpeg");

    bool noticeShown = false;
    for (int i = 0; i < scanLastIndex_; ++i) {
        const std::string stem = StripToLastDot(scanNames_.at(i));
        int j = i + 1;
        // After a drop the next entry has moved into place j, so j stays. With Red.bmp, Red.jpg
        // and Red.jpeg, the drop at 1 brings Red.jpeg to 1, where it is compared and dropped too.
        while (j <= scanLastIndex_) {
            if (StripToLastDot(scanNames_.at(j)) == stem) {
                if (!noticeShown) {
                    services_.prompts.ShowMessage(kDuplicateNotice);
                    noticeShown = true;
                }
                DropScannedEntry(j);
            } else {
                ++j;
            }
        }
    }

    if (scanLastIndex_ < kMinimumSetSize - 1) {
        services_.prompts.ShowMessage(
            UnscrambleText(stored::TooFew1) + UnscrambleText(stored::TooFew2)
            + std::to_string(kMinimumSetSize - 1) + ")" + "\r" + UnscrambleText(stored::TooFew3));
        scanAccepted_ = false;
    }
    if (scanAccepted_)
        AdoptScannedSet();
    return scanAccepted_;
}

void Quiz::CollectByExtension(std::string extension)
{
    if (extension.empty() || extension.front() != '.')
        extension.insert(extension.begin(), '.');
    for (const std::string& name : ListFolder(scanFolder_)) {
        // The limit is for all three extensions together, as scanLastIndex_ runs on from call to
        // call; it keeps the index below kMaxScanned.
        if (scanLastIndex_ >= kMaxScanned - 1)
            break;
        if (name.size() <= 4)
            continue;
        if (ExtensionOf(name) == extension) {
            ++scanLastIndex_;
            scanNames_.at(scanLastIndex_) = name;
        }
    }
}

std::string Quiz::StripToLastDot(std::string name)
{
    // The dot stays on, so "Red.v2.jpg" gives "Red.v2.". Scanned names all end in an extension
    // that matched, so the loop meets a dot.
    while (name.size() >= 2 && name.back() != '.')
        name.pop_back();
    return name;
}

void Quiz::DropScannedEntry(int index)
{
    for (int k = index; k < scanLastIndex_; ++k)
        scanNames_.at(k) = scanNames_.at(k + 1);
    --scanLastIndex_;
}

void Quiz::AdoptScannedSet()
{
    // Slots past lastIndex_ may still hold names of an earlier, larger set, so readers must stop
    // at lastIndex_.
    lastIndex_ = scanLastIndex_;
    for (int k = 0; k <= scanLastIndex_; ++k)
        questionNames_.at(k) = scanNames_.at(k);
    // The caller put this folder in candidateFolder_ before the scan. It must be set before
    // AnnounceSetInUse, which builds the paths from it.
    questionFolder_ = candidateFolder_;
    view_.SetDataFrom(questionFolder_);
    AnnounceSetInUse();
}

void Quiz::UseBuiltInSet()
{
    questionFolder_ = ProgramFolder();
    for (std::size_t k = 0; k < kBuiltInSet.size(); ++k)
        questionNames_.at(k) = kBuiltInSet[k];
    lastIndex_ = static_cast<std::int32_t>(kBuiltInSet.size()) - 1;
    view_.SetDataFrom(questionFolder_);
    AnnounceSetInUse();
}

void Quiz::AnnounceSetInUse()
{
    // Queued questions and missed names belong to the set just replaced; a name kept in the box
    // could become the right answer of a question whose folder has no such file.
    DiscardDrawnAhead();
    misses_.Forget();
    std::vector<std::string> paths;
    for (int k = 0; k <= lastIndex_; ++k)
        paths.push_back(questionFolder_ + questionNames_.at(k));
    view_.QuestionSetInUse(paths);
}

bool Quiz::FolderHasEntries(const std::string& folder)
{
    std::string listed = folder;
    if (listed.empty() || listed.back() != kPathSeparator)
        listed += kPathSeparator;
    return !ListFolder(listed).empty();
}

std::string Quiz::ProgramFolder() const
{
    return services_.programFolder();
}

void Quiz::ReportFolderProblem(const std::string& tag)
{
    services_.prompts.ShowMessage(
        UnscrambleText(stored::FolderProblem1) + UnscrambleText(stored::FolderProblem2)
        + UnscrambleText(stored::FolderProblem3) + "\r\r" + UnscrambleText(stored::FolderProblem4)
        + tag + " in ORV14, " + "version " + kVersionDate);
}

std::string Quiz::DrawName(const Choices& choices, int taken, const std::string& current,
                           const std::string& previous)
{
    // Drawing again until a name fits keeps the allowed names equally likely. For the third button
    // up to four names are ruled out, two taken and two recent answers, so the set needs five or
    // more for the loop to be sure of ending.
    for (;;) {
        const std::string& name = questionNames_.at(services_.random.Random(lastIndex_ + 1));
        const bool repeated =
            std::find(choices.begin(), choices.begin() + taken, name) != choices.begin() + taken;
        if (!repeated && name != current && name != previous)
            return name;
    }
}

Quiz::DrawnQuestion Quiz::DrawQuestion(const std::string& current, const std::string& previous,
                                       const std::optional<std::string>& wanted)
{
    DrawnQuestion q;
    q.current = current;
    q.previous = previous;
    if (!wanted) {
        for (int slot = 0; slot < kAnswerButtons; ++slot)
            q.choices.at(slot) = DrawName(q.choices, slot, current, previous);
        q.correctSlot = static_cast<std::uint8_t>(services_.random.Random(kAnswerButtons));
        return q;
    }
    // The wanted name takes the first place, the other two are drawn evenly after it, and the
    // right button is drawn as ever; moving the name there keeps every button equally likely.
    q.choices.at(0) = *wanted;
    for (int slot = 1; slot < kAnswerButtons; ++slot)
        q.choices.at(slot) = DrawName(q.choices, slot, current, previous);
    q.correctSlot = static_cast<std::uint8_t>(services_.random.Random(kAnswerButtons));
    // If button 2 is drawn, the wanted name goes from 0 to 2 and the name there to 0; if 0 is
    // drawn, nothing moves.
    std::swap(q.choices.at(0), q.choices.at(q.correctSlot));
    q.practised = true;
    return q;
}

bool Quiz::DrawnFromSetInUse() const
{
    if (aheadFolder_ != questionFolder_ || static_cast<int>(aheadNames_.size()) != lastIndex_ + 1)
        return false;
    for (int k = 0; k <= lastIndex_; ++k)
        if (aheadNames_[static_cast<std::size_t>(k)] != questionNames_.at(k))
            return false;
    return true;
}

// Which button is right depends only on the draws, never on the clicks, so the questions to come
// can be drawn now, each avoiding the right answers of the two before it, with the draws taken
// from the generator in the same order as if each were drawn when it is shown.
void Quiz::DrawAhead(const std::string& shownAnswer, const std::string& answerBefore,
                     bool shownClicked)
{
    if (!ahead_.empty() && !DrawnFromSetInUse())
        DiscardDrawnAhead();
    if (ahead_.empty()) {
        aheadFolder_ = questionFolder_;
        aheadNames_.assign(questionNames_.begin(), questionNames_.begin() + lastIndex_ + 1);
    }
    // The list ends with the two answers the next draw must avoid. It grows by each queued
    // question's right answer, so the rule holds across the whole queue.
    std::vector<std::string> answers{answerBefore, shownAnswer};
    for (const DrawnQuestion& q : ahead_)
        answers.push_back(q.choices.at(q.correctSlot));
    while (static_cast<int>(ahead_.size()) < kQuestionsAhead) {
        const std::string& current = answers[answers.size() - 1];
        const std::string& previous = answers[answers.size() - 2];
        std::optional<std::string> wanted;
        // Until the shown question is clicked, its own answer, at index 1, still counts as
        // waiting; after the click only the queue's answers do.
        if (practiseMisses_ && !misses_.Empty()) {
            // The names of the questions whose first click is still to come are on their way.
            const std::vector<std::string> waiting(answers.begin() + (shownClicked ? 2 : 1),
                                                   answers.end());
            // With question 7 shown and two in the queue, the next one drawn is number 7 + 1 + 2 =
            // 10.
            const auto number = shownNumber_ + 1 + static_cast<std::int64_t>(ahead_.size());
            wanted = misses_.Wanted(number, waiting, current, previous,
                                    ahead_.empty() ? shownPractised_ : ahead_.back().practised);
        }
        ahead_.push_back(DrawQuestion(current, previous, wanted));
        // current and previous refer into answers, and this may move its storage, so it comes
        // after their last use.
        answers.push_back(ahead_.back().choices.at(ahead_.back().correctSlot));
    }
    std::vector<std::string> paths;
    for (const DrawnQuestion& q : ahead_)
        paths.push_back(questionFolder_ + q.choices.at(q.correctSlot));
    view_.QuestionsAhead(paths);
}

void Quiz::DiscardDrawnAhead()
{
    const bool had = !ahead_.empty();
    ahead_.clear();
    aheadNames_.clear();
    aheadFolder_.clear();
    if (had)
        view_.QuestionsAhead({});
}

void Quiz::NextQuestion()
{
    // A start-up that failed before taking a set leaves none; the draw would never end. The
    // built-in set stands in, as for a refused folder.
    if (lastIndex_ + 1 < kMinimumSetSize)
        UseBuiltInSet();
    for (int slot = 0; slot < kAnswerButtons; ++slot)
        view_.SetAnswerColour(slot, AnswerColour::Normal);
    // A queued question avoids the two answers it was drawn after. If the set or either answer has
    // changed since, it might repeat a recent name, and the rest of the queue builds on it, so all
    // of it goes.
    if (!ahead_.empty()
        && !(DrawnFromSetInUse() && ahead_.front().current == currentAnswer_
             && ahead_.front().previous == previousAnswer_))
        DiscardDrawnAhead();
    DrawnQuestion q;
    if (ahead_.empty()) {
        q = DrawQuestion(currentAnswer_, previousAnswer_);
    } else {
        q = std::move(ahead_.front());
        ahead_.pop_front();
    }
    // The number rises and the practised mark is taken before DrawAhead, which counts on from the
    // one and uses the other to keep two practised questions apart.
    ++shownNumber_;
    shownPractised_ = q.practised;
    choiceNames_ = q.choices;
    correctSlot_ = q.correctSlot;
    // Before the picture step, so that the next pictures are under way while this one is shown.
    DrawAhead(choiceNames_.at(correctSlot_), currentAnswer_);
    ShowPictureOfQuestion();
    for (int slot = 0; slot < kAnswerButtons; ++slot)
        view_.SetAnswerCaption(slot, CaptionFromFileName(choiceNames_.at(slot)));
    // Moved on only now: DrawAhead above needed currentAnswer_ as the answer before the shown
    // question. From here on it is the shown question's own right answer.
    previousAnswer_ = currentAnswer_;
    currentAnswer_ = choiceNames_.at(correctSlot_);
    answerClicks_ = 0;
}

// A picture that cannot be shown is reported once and the question stands without it, so the
// draw, the captions and the answers always belong together.
void Quiz::ShowPictureOfQuestion()
{
    const std::string path = questionFolder_ + choiceNames_.at(correctSlot_);
    const PictureResult result = view_.ShowQuestionPicture(path);
    if (!result.shown)
        services_.prompts.ShowMessage(
            "The picture \"" + path + "\" cannot be shown: " + result.reason
            + ".\r\rThe question stays: its answer is still one of the three names.");
}

std::string Quiz::CaptionFromFileName(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

AnswerOutcome Quiz::AnswerClick(int slot)
{
    if (slot < 0 || slot >= kAnswerButtons)
        RaiseRangeError();
    AnswerOutcome outcome;
    outcome.answered = CaptionFromFileName(choiceNames_.at(slot));
    outcome.right = slot == correctSlot_;
    // Taken before RecordAnswer, which counts this click.
    const bool firstClick = answerClicks_ == 0;
    RecordAnswer(outcome.right);
    // Has to come before NextQuestion, since it reads the answer and number of the question just
    // clicked.
    if (firstClick)
        PractiseAnswer(outcome.right);
    if (!outcome.right) {
        view_.SetAnswerColour(slot, AnswerColour::Red);
        return outcome;
    }
    NextQuestion();
    for (int k = 0; k < kAnswerButtons; ++k)
        outcome.next.at(k) = CaptionFromFileName(choiceNames_.at(k));
    outcome.problemsDone = ProblemsDoneText();
    outcome.percentFirst = PercentFirstText();
    return outcome;
}

void Quiz::RecordAnswer(bool IsRight)
{
    // answerClicks_ still counts the clicks before this one: 0 means a first click, 1 a second. A
    // right answer at the third or later raises only the problems done, which can lower the
    // percentage.
    if (IsRight && answerClicks_ == 0) {
        ++rightFirstTime_;
        view_.SetScoreLabel(ScoreLine::RightFirstTime,
                            kRightFirstTime + std::to_string(rightFirstTime_));
    }
    if (IsRight && answerClicks_ == 1) {
        ++rightSecondTime_;
        view_.SetScoreLabel(ScoreLine::RightSecondTime,
                            kRightSecondTime + std::to_string(rightSecondTime_));
    }
    if (IsRight) {
        ++problemsDone_;
        view_.SetScoreLabel(ScoreLine::ProblemsDone, ProblemsDoneText());
        // problemsDone_ is at least 1 here, so the division is by no zero. Two right first time
        // out of three give 66.66..., shown as "66.7".
        percentFirst_ =
            static_cast<float>(static_cast<double>(rightFirstTime_) / problemsDone_ * 100.0);
        view_.SetScoreLabel(ScoreLine::PercentFirst, PercentFirstText());
    }
    // Held at 255, so that the count cannot come round to 0 and make a late right click pass for a
    // first one.
    if (answerClicks_ < 255)
        ++answerClicks_;
}

std::string Quiz::ProblemsDoneText() const
{
    return kProblemsDone + std::to_string(problemsDone_);
}

std::string Quiz::PercentFirstText() const
{
    return kPercentFirst + PercentText(percentFirst_, services_.decimalSeparator);
}

void Quiz::ResetScore()
{
    rightFirstTime_ = 0;
    view_.SetScoreLabel(ScoreLine::RightFirstTime, kRightFirstTime + std::string("0"));
    rightSecondTime_ = 0;
    view_.SetScoreLabel(ScoreLine::RightSecondTime, kRightSecondTime + std::string("0"));
    problemsDone_ = 0;
    view_.SetScoreLabel(ScoreLine::ProblemsDone, kProblemsDone + std::string("0"));
    // percentFirst_ itself is left as it was; the label gets fixed text, and RecordAnswer works
    // the value out anew before showing it.
    view_.SetScoreLabel(ScoreLine::PercentFirst, kPercentFirst + std::string("0.0"));
}

void Quiz::ConfirmRestart()
{
    ++restartCount_;
    const char* question = kShortRestartQuestion;
    if (restartCount_ >= kLongQuestionEvery) {
        restartCount_ = 0;
        question = kLongRestartQuestion;
    }
    if (services_.prompts.MessageDlgPos(question, kQuestionX, kQuestionY) == ModalResult::Yes) {
        // The question on show stays, and so does answerClicks_: one already missed cannot count
        // as right first time after the restart.
        ResetScore();
        ForgetMisses();
    }
}

void Quiz::SetPractiseMisses(bool on)
{
    if (on == practiseMisses_)
        return;
    practiseMisses_ = on;
    if (!on)
        ForgetMisses();
}

// Only the first click tells whether a name was known. A miss is known at once, while its
// question is still on show: the questions ahead that it changes are drawn again now, so that
// their pictures are under way before they are wanted; the questions before those stay.
void Quiz::PractiseAnswer(bool rightFirstClick)
{
    if (!practiseMisses_)
        return;
    const auto changesFrom = misses_.Answered(currentAnswer_, rightFirstClick, shownNumber_);
    // After a right answer the next question's draw refills what was dropped.
    if (changesFrom && DropAheadFrom(*changesFrom) && !rightFirstClick)
        DrawAhead(currentAnswer_, previousAnswer_, true);
}

// Drops the questions ahead from number `question` on; returns whether any went.
bool Quiz::DropAheadFrom(std::int64_t question)
{
    // A miss on question 10 makes its name due at 13, so 13 - 10 - 1 = 2 questions, 11 and 12, are
    // kept.
    const auto keep = std::max<std::int64_t>(question - shownNumber_ - 1, 0);
    if (keep >= static_cast<std::int64_t>(ahead_.size()))
        return false;
    ahead_.resize(static_cast<std::size_t>(keep));
    return true;
}

// The misses go, and with them the questions ahead that they chose, which are drawn again evenly.
void Quiz::ForgetMisses()
{
    // Emptied before DrawAhead runs, or the old misses could choose the new questions too.
    misses_.Forget();
    const auto practised = std::find_if(ahead_.begin(), ahead_.end(),
                                        [](const DrawnQuestion& q) { return q.practised; });
    if (practised == ahead_.end())
        return;
    // Everything after the first practised question goes as well, since each later draw avoided
    // the answers before it.
    ahead_.erase(practised, ahead_.end());
    DrawAhead(currentAnswer_, previousAnswer_, answerClicks_ > 0);
}

// Fixed notation with one decimal: the value is written to 18 significant digits, then cut to
// at most three significant digits and at most one decimal, rounding half up.
std::string Quiz::PercentText(float percent, const std::string& decimalSeparator)
{
    const double value = std::fabs(static_cast<double>(percent));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17e", value);
    std::vector<int> digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p - '0');
    const int exponent = value == 0.0 ? 0 : std::atoi(p + 1);

    // Lay the digits out in fixed notation with the units digit at index pointPos - 1.
    int pointPos = exponent + 1;
    int firstSignificant = 0;
    if (exponent < 0) {
        // Zeros in front bring the units digit to index 0: 0.5 has digits 5, 0, ... and exponent
        // -1, and becomes 0, 5, 0, ... with its first significant digit at 1.
        digits.insert(digits.begin(), static_cast<std::size_t>(-exponent), 0);
        pointPos = 1;
        firstSignificant = -exponent;
    }
    // pointPos is the index of the first decimal and firstSignificant + 2 that of the third
    // significant digit; the lower one is the last kept. For 66.66... both are 2, and the next
    // digit, 6, rounds 6, 6, 6 up to 6, 6, 7.
    const int lastKept = std::min(pointPos, firstSignificant + 2);
    const bool roundUp =
        lastKept + 1 < static_cast<int>(digits.size()) && digits[lastKept + 1] >= 5;
    digits.resize(static_cast<std::size_t>(std::max(lastKept + 1, 0)));
    if (roundUp) {
        int i = lastKept;
        while (i >= 0 && digits[i] == 9)
            digits[i--] = 0;
        if (i >= 0) {
            ++digits[i];
        } else {
            // All kept digits were nines: 99.97 gives 9, 9, 9, rounds to 0, 0, 0 and takes a 1 in
            // front, so the point moves one place and the text is "100.0".
            digits.insert(digits.begin(), 1);
            ++pointPos;
        }
    }
    // Puts back places the three-digit limit cut off: 100 was kept as 1, 0, 0 and needs a zero for
    // its decimal.
    digits.resize(static_cast<std::size_t>(pointPos + 1), 0);

    std::string text;
    for (int i = 0; i < pointPos; ++i)
        if (!text.empty() || digits[i] != 0 || i == pointPos - 1)
            text += static_cast<char>('0' + digits[i]);
    text += decimalSeparator;
    text += static_cast<char>('0' + digits[pointPos]);
    return text;
}

} // namespace orv14
