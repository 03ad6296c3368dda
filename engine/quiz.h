#pragma once
// The quiz: the question set scan, question drawing and answer checking, the score board.
// Member names follow the window's own vocabulary so the window code reads the same.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/quiz_view.h"
#include "platform/services.h"

namespace orv14 {

inline constexpr int kNameSlots = 51;     // indexes 0 to 50
inline constexpr int kMaxScanned = 50;    // a scan collects at most this many names
inline constexpr int kMinimumSetSize = 6;
inline constexpr std::uint8_t kRestartCountAtStart = 99;
inline constexpr const char* kVersionDate = "10Aug12";
inline constexpr const char* kChooserTag = "4Aug12";
// Questions drawn before they are shown, so their pictures can be prepared in time.
inline constexpr int kQuestionsAhead = 8;

extern const std::array<const char*, 6> kBuiltInSet;
extern const char* const kDuplicateNotice;

class Quiz {
public:
    Quiz(QuizView& view, const Services& services);

    // Question set scan.
    bool ScanQuestionFolder(const std::string& folder);
    void CollectByExtension(std::string extension);
    static std::string StripToLastDot(std::string name);
    void DropScannedEntry(int index);
    void AdoptScannedSet();
    void UseBuiltInSet();
    static bool FolderHasEntries(const std::string& folder);
    std::string ProgramFolder() const;
    void ReportFolderProblem(const std::string& tag);

    // Question drawing and answer checking.
    void NextQuestion();
    static std::string CaptionFromFileName(const std::string& name);
    void buAns0Click() { AnswerClick(0); }
    void buAns1Click() { AnswerClick(1); }
    void buAns2Click() { AnswerClick(2); }
    void AnswerClick(int slot);

    // Score board.
    void RecordAnswer(bool IsRight);
    void ResetScore();
    void ConfirmRestart();
    void buRestartClick() { ConfirmRestart(); }
    static std::string PercentText(float percent, const std::string& decimalSeparator);

    // The quiz state.
    std::string QuestionFolder;
    std::string CandidateFolder;
    std::array<std::string, kNameSlots> QuestionNames;
    std::int32_t LastIndex = 0;
    std::array<std::string, kNameSlots> ScanNames;
    std::int32_t ScanLastIndex = 0;
    bool ScanAccepted = false;
    std::array<std::string, kAnswerButtons> ChoiceNames;
    std::uint8_t CorrectSlot = 0;
    std::string CurrentAnswer;
    std::string PreviousAnswer;
    std::uint8_t AnswerClicks = 0;
    std::int32_t RightFirstTime = 0;
    std::int32_t RightSecondTime = 0;
    std::int32_t ProblemsDone = 0;
    float PercentFirst = 0.0f;
    std::uint8_t RestartCount = 0;
    bool StretchImages = true;

    // The questions drawn ahead, in the order they will be shown.
    struct DrawnQuestion {
        std::array<std::string, kAnswerButtons> choices;
        std::uint8_t correctSlot = 0;
        // The two right answers it was drawn to avoid: it stands only while they are the last two.
        std::string current;
        std::string previous;
    };
    const std::deque<DrawnQuestion>& DrawnAhead() const { return ahead_; }

private:
    using Choices = std::array<std::string, kAnswerButtons>;
    std::string DrawName(const Choices& choices, int taken, const std::string& current,
                         const std::string& previous);
    DrawnQuestion DrawQuestion(const std::string& current, const std::string& previous);
    bool DrawnFromSetInUse() const;
    void DrawAhead(const std::string& shownAnswer, const std::string& answerBefore);
    void DiscardDrawnAhead();
    void ShowPictureOfQuestion();
    void AnnounceSetInUse();

    QuizView& view_;
    const Services& services_;
    std::string scanFolder_;
    std::deque<DrawnQuestion> ahead_;
    // The set the questions ahead were drawn from.
    std::string aheadFolder_;
    std::vector<std::string> aheadNames_;
};

} // namespace orv14
