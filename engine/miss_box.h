#pragma once
// Which names come back sooner while misses are practised: a card box. A name whose question was
// not answered right at the first click goes into the box and is wanted back a few questions
// later; each right first click sends it further off, and two in a row take it out of the box.
// A miss puts it back at the start.
//
// Why this rule: a learner expects a missed card to turn up again while the mistake is fresh,
// then less and less often as it sticks, which a card box does; a fixed place in the question
// order keeps it a promise rather than a chance. The box only names the right answer of a
// question; the other two names and the right button are drawn as ever, so nothing but the timing
// gives a practised name away. A practised name never follows another, so at least every other
// question is drawn evenly and the set never shrinks to the misses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv14 {

class MissBox {
public:
    // How many questions after an answer a boxed name is wanted back, by how many right first
    // clicks in a row it has had since it was missed. The first is the soonest allowed: the right
    // answers of the last two questions are never offered.
    static constexpr std::int64_t kFirstReturn = 3;
    static constexpr std::int64_t kSecondReturn = 6;
    static constexpr int kRightInARowToLeave = 2;

    // The first click on question number `question`, whose right answer is `name`, was right or
    // not. Returns the number of the first question whose draw this changes, when there is one.
    std::optional<std::int64_t> Answered(const std::string& name, bool rightFirstClick,
                                         std::int64_t question);

    // The right answer wanted for question number `question`, or nothing for an even draw.
    // `waiting`: the right answers of the questions drawn before it whose first click is still to
    // come (each is already on its way back); `current` and `previous`: the right answers of the
    // two questions before it; `afterPractised`: the question before it was practised.
    std::optional<std::string> Wanted(std::int64_t question,
                                      const std::vector<std::string>& waiting,
                                      const std::string& current, const std::string& previous,
                                      bool afterPractised) const;

    void Forget() { cards_.clear(); }
    bool Empty() const { return cards_.empty(); }
    bool Holds(const std::string& name) const;

private:
    struct Card {
        std::string name;
        int rightInARow = 0;
        std::int64_t due = 0; // the first question number it is wanted for
    };
    std::vector<Card> cards_; // in the order first missed
};

} // namespace orv14
