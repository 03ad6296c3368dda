// Practise Misses in the window: where it is, how it is reached and read, what it says and that it
// is never saved. What it does to the draw is the quiz's, tested in engine/tests/.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <map>

#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

// The letter after a single '&', lower case; nothing when there is none.
QChar Mnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        ++i;
    }
    return {};
}

TEST_F(MainWindowFixture, PractiseMissesIsAMenuOfItsOwnAfterStretchOffAtStartWithItsOwnKey)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    QStringList titles;
    for (QAction* a : Find<QMenuBar>("MainMenu1")->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Stretch", "&Practise", "&About", "&Help", "&Quit"}));

    QAction* item = Item("menPractiseMisses");
    EXPECT_EQ(item->text(), "Practise &Misses");
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(w.QuizState().PractiseMisses());
    EXPECT_EQ(Find<QMenu>("menPractise")->actions(), QList<QAction*>{item});

    // Alt and its letter reach one thing each in the window (Quit is the Quit item's: the button
    // has no key of its own), and the item's letter is its menu's only one.
    std::map<QChar, QStringList> owners;
    for (QAction* a : Find<QMenuBar>("MainMenu1")->actions())
        owners[Mnemonic(a->text())] << a->text();
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->objectName() != "buQuit")
            owners[Mnemonic(b->text())] << b->text();
    owners.erase(QChar());
    for (const auto& [letter, texts] : owners)
        EXPECT_EQ(texts.size(), 1) << texts.join(", ").toStdString();
    EXPECT_EQ(owners.count(QLatin1Char('p')), 1u);
}

TEST_F(MainWindowFixture, PractiseMissesIsReadByNameAndItsTurnsAreAnnounced)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    ASSERT_TRUE(ShowActive(w));
    QWidget* focusBefore = QApplication::focusWidget();

    QMenu* menu = Find<QMenu>("menPractise");
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->childCount(), 1);
    QAccessibleInterface* entry = read->child(0);
    EXPECT_EQ(entry->text(QAccessible::Name), "Practise Misses");
    EXPECT_TRUE(entry->state().checkable);
    EXPECT_FALSE(entry->state().checked);

    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(Find("announcement"));
    ASSERT_NE(spoken, nullptr);
    for (const bool on : {true, false, true}) {
        Item("menPractiseMisses")->trigger();
        EXPECT_EQ(w.QuizState().PractiseMisses(), on);
        EXPECT_EQ(Item("menPractiseMisses")->isChecked(), on);
        EXPECT_EQ(entry->state().checked, on);
        EXPECT_EQ(spoken->text(QAccessible::Name),
                  on ? "Practise Misses on" : "Practise Misses off");
    }
    EXPECT_TRUE(prompts.boxes.empty()) << "the check mark and the words are enough";
    EXPECT_EQ(QApplication::focusWidget(), focusBefore);
}

TEST_F(MainWindowFixture, PractiseMissesIsNeverWrittenToTheSettingsFile)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    w.FormClose();
    const std::string off = ReadWholeFile(SettingsPath());
    ASSERT_FALSE(off.empty());
    std::filesystem::remove(SettingsPath());
    Item("menPractiseMisses")->trigger();
    ASSERT_TRUE(w.QuizState().PractiseMisses());
    w.FormClose();
    EXPECT_EQ(ReadWholeFile(SettingsPath()), off);
}

} // namespace
