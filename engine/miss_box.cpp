/*
 * Decides when a missed name comes back: Answered makes, moves or removes cards and Wanted only
 * reads them, so a chosen card stays due until its answer is reported or the box is emptied.
 */
#include "engine/miss_box.h"

#include <algorithm>

namespace orv14 {

std::optional<std::int64_t> MissBox::Answered(const std::string& name, bool rightFirstClick,
                                              std::int64_t question)
{
    auto card =
        std::find_if(cards_.begin(), cards_.end(), [&](const Card& c) { return c.name == name; });
    if (!rightFirstClick) {
        if (card == cards_.end())
            card = cards_.insert(cards_.end(), Card{name});
        card->rightInARow = 0;
        card->due = question + kFirstReturn;
        return card->due;
    }
    if (card == cards_.end())
        return std::nullopt;
    // A name missed on question 10 is due at 13; right there, it is due at 19; right again, its
    // card goes and no number is returned, as no later draw changes.
    if (++card->rightInARow >= kRightInARowToLeave) {
        cards_.erase(card);
        return std::nullopt;
    }
    card->due = question + kSecondReturn;
    return card->due;
}

std::optional<std::string> MissBox::Wanted(std::int64_t question,
                                           const std::vector<std::string>& waiting,
                                           const std::string& current, const std::string& previous,
                                           bool afterPractised) const
{
    if (afterPractised)
        return std::nullopt;
    const Card* chosen = nullptr;
    for (const Card& c : cards_) {
        // A due card passed over here is not changed, so the next question's call considers it
        // again.
        if (c.due > question || c.name == current || c.name == previous
            || std::find(waiting.begin(), waiting.end(), c.name) != waiting.end())
            continue;
        // The longest overdue first; among equals, the one missed first.
        if (!chosen || c.due < chosen->due)
            chosen = &c;
    }
    if (!chosen)
        return std::nullopt;
    return chosen->name;
}

bool MissBox::Holds(const std::string& name) const
{
    return std::any_of(cards_.begin(), cards_.end(), [&](const Card& c) { return c.name == name; });
}

} // namespace orv14
