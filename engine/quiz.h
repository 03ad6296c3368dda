#pragma once
// The quiz: the question set scan, question drawing and answer checking, the score board.
// The state is read through accessors named as the window names it; only the operations change it.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/built_in_set.h"
#include "engine/miss_box.h"
#include "engine/quiz_view.h"
#include "platform/services.h"

namespace orv14 {

inline constexpr int kNameSlots = 51; // indexes 0 to 50
inline constexpr int kMaxScanned = 50; // a scan collects at most this many names
inline constexpr int kMinimumSetSize = 6;
inline constexpr std::uint8_t kRestartCountAtStart = 99;
inline constexpr const char* kVersionDate = "10Aug12";
// Questions drawn before they are shown, so their pictures can be prepared in time.
inline constexpr int kQuestionsAhead = 8;

// What one answer did, in the words the window shows: the name answered and whether it was
// right; after a right one, the names of the question now on show and the score lines.
struct AnswerOutcome {
    bool right = false;
    std::string answered;
    std::array<std::string, kAnswerButtons> next;
    std::string problemsDone;
    std::string percentFirst;

    bool operator==(const AnswerOutcome&) const = default;
};

class Quiz {
public:
    Quiz(QuizView& view, const Services& services);

    // The start-up comes in two steps, the window reading the settings between them. The first:
    // the first restart question of a run is the long one, the score shows zero, the generator is
    // seeded.
    void BeginStart();
    // The second: the remembered folder, or the program's folder when it cannot be listed or none
    // was chosen yet, is scanned; when refused, the built-in set stands in. Then the first
    // question.
    void Start(const std::string& savedFolder);
    // A change of question set: on acceptance the score starts afresh and a question of the new
    // set is shown. A refused folder changes nothing but the scan's work list.
    bool TryQuestionFolder(const std::string& folder);
    // Where the chooser opens: the folder in use, or the program's folder when the folder in use
    // has vanished since it was adopted (reported, and the program's folder stays in use).
    const std::string& FolderToPickFrom();
    // The folder the user picked, empty when nothing was picked.
    void SetCandidateFolder(const std::string& folder) { candidateFolder_ = folder; }
    void SetStretchImages(bool stretch) { stretchImages_ = stretch; }
    // While on, names missed come back sooner (MissBox); off, the draw is the even one. Turning
    // it off forgets the misses, and the questions ahead that it chose are drawn again.
    void SetPractiseMisses(bool on);

    // An answer button clicked, by its slot; after a right answer the next question is on show.
    // The restart button.
    AnswerOutcome AnswerClick(int slot);
    void ConfirmRestart();

    // Rules that keep no state, checked on their own by the tests.
    static std::string StripToLastDot(std::string name);
    static bool FolderHasEntries(const std::string& folder);
    static std::string CaptionFromFileName(const std::string& name);
    static std::string PercentText(float percent, const std::string& decimalSeparator);

    // The quiz state.
    const std::string& QuestionFolder() const { return questionFolder_; }
    const std::string& CandidateFolder() const { return candidateFolder_; }
    const std::array<std::string, kNameSlots>& QuestionNames() const { return questionNames_; }
    std::int32_t LastIndex() const { return lastIndex_; }
    const std::array<std::string, kNameSlots>& ScanNames() const { return scanNames_; }
    std::int32_t ScanLastIndex() const { return scanLastIndex_; }
    bool ScanAccepted() const { return scanAccepted_; }
    const std::array<std::string, kAnswerButtons>& ChoiceNames() const { return choiceNames_; }
    std::uint8_t CorrectSlot() const { return correctSlot_; }
    const std::string& CurrentAnswer() const { return currentAnswer_; }
    const std::string& PreviousAnswer() const { return previousAnswer_; }
    std::uint8_t AnswerClicks() const { return answerClicks_; }
    std::int32_t RightFirstTime() const { return rightFirstTime_; }
    std::int32_t RightSecondTime() const { return rightSecondTime_; }
    std::int32_t ProblemsDone() const { return problemsDone_; }
    float PercentFirst() const { return percentFirst_; }
    std::uint8_t RestartCount() const { return restartCount_; }
    bool StretchImages() const { return stretchImages_; }
    bool PractiseMisses() const { return practiseMisses_; }
    const MissBox& Misses() const { return misses_; }

    // The questions drawn ahead, in the order they will be shown.
    struct DrawnQuestion {
        std::array<std::string, kAnswerButtons> choices;
        std::uint8_t correctSlot = 0;
        // The two right answers it was drawn to avoid: it stands only while they are the last two.
        std::string current;
        std::string previous;
        bool practised = false; // its right answer was chosen by the miss box
    };
    const std::deque<DrawnQuestion>& DrawnAhead() const { return ahead_; }

private:
    // Question set scan.
    bool ScanQuestionFolder(const std::string& folder);
    void CollectByExtension(std::string extension);
    void DropScannedEntry(int index);
    void AdoptScannedSet();
    void UseBuiltInSet();
    std::string ProgramFolder() const;
    void ReportFolderProblem(const std::string& tag);

    // Question drawing.
    void NextQuestion();
    using Choices = std::array<std::string, kAnswerButtons>;
    std::string DrawName(const Choices& choices, int taken, const std::string& current,
                         const std::string& previous);
    DrawnQuestion DrawQuestion(const std::string& current, const std::string& previous,
                               const std::optional<std::string>& wanted = std::nullopt);
    bool DrawnFromSetInUse() const;
    void DrawAhead(const std::string& shownAnswer, const std::string& answerBefore,
                   bool shownClicked = false);
    void DiscardDrawnAhead();
    void PractiseAnswer(bool rightFirstClick);
    bool DropAheadFrom(std::int64_t question);
    void ForgetMisses();
    void ShowPictureOfQuestion();
    void AnnounceSetInUse();

    // Score board.
    void RecordAnswer(bool IsRight);
    void ResetScore();
    std::string ProblemsDoneText() const;
    std::string PercentFirstText() const;

    QuizView& view_;
    const Services& services_;

    std::string questionFolder_;
    std::string candidateFolder_;
    std::array<std::string, kNameSlots> questionNames_;
    std::int32_t lastIndex_ = 0;
    std::array<std::string, kNameSlots> scanNames_;
    std::int32_t scanLastIndex_ = 0;
    bool scanAccepted_ = false;
    std::array<std::string, kAnswerButtons> choiceNames_;
    std::uint8_t correctSlot_ = 0;
    std::string currentAnswer_;
    std::string previousAnswer_;
    std::uint8_t answerClicks_ = 0;
    std::int32_t rightFirstTime_ = 0;
    std::int32_t rightSecondTime_ = 0;
    std::int32_t problemsDone_ = 0;
    float percentFirst_ = 0.0f;
    std::uint8_t restartCount_ = 0;
    bool stretchImages_ = true;
    bool practiseMisses_ = false;
    MissBox misses_;
    // The question on show, counted from the first of the run; those ahead follow it.
    std::int64_t shownNumber_ = 0;
    bool shownPractised_ = false;

    std::string scanFolder_;
    std::deque<DrawnQuestion> ahead_;
    // The set the questions ahead were drawn from.
    std::string aheadFolder_;
    std::vector<std::string> aheadNames_;
};

} // namespace orv14
