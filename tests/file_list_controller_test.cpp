// The main window's list without a window: where Next and Last go when
// entries are removed around the shown one, what enables and disables them,
// the Add dialog's folder, and the lock of runs and nested viewer reads.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/filelistcontroller.h"

namespace rastelo {
namespace {

struct Buttons {
  std::optional<bool> next, last;  // the last state set, if any
};

FileListController ListOf(int entries, Buttons& buttons) {
  FileListController list;
  list.SetHooks({[&](bool on) { buttons.next = on; }, [&](bool on) { buttons.last = on; }});
  for (int i = 0; i < entries; ++i) list.Append({"/d/f" + std::to_string(i) + ".plt"});
  return list;
}

TEST(FileListController, RemovingAroundTheShownEntryKeepsNextAndLastOnTheRightFiles) {
  struct Case {
    const char* name;
    int entries, shown, removed;
    int aktFile, next, last;  // AktFile and the step targets afterwards
    int select;               // the entry selected afterwards
    std::optional<bool> nextEnabled, lastEnabled;
  };
  for (const Case& c : {
           // An entry before the shown one: the viewer stays on its file.
           Case{"before", 5, 2, 0, 1, 2, 0, 0, {}, {}},
           // The shown entry: Next shows the one that followed, Last the one before.
           Case{"shown", 5, 2, 2, 2, 2, 1, 2, {}, {}},
           // After it: nothing moves.
           Case{"after", 5, 2, 4, 2, 3, 1, 3, {}, {}},
           // The shown last entry: nothing follows it any more; Last still
           // goes to the one before it.
           Case{"shown last", 3, 2, 2, 2, 2, 1, 1, false, {}},
           // The shown first entry of two: Last has nothing before it.
           Case{"shown first", 2, 0, 0, 0, 0, -1, 0, {}, false},
           // The only entry.
           Case{"only", 1, 0, 0, 0, 0, -1, -1, false, false},
       }) {
    SCOPED_TRACE(c.name);
    Buttons buttons;
    FileListController list = ListOf(c.entries, buttons);
    const std::string kept = c.removed == c.shown ? "" : list.Entry(c.shown);
    list.SetAktFile(c.shown);
    EXPECT_EQ(list.Remove(c.removed), c.select);
    EXPECT_EQ(list.Count(), c.entries - 1);
    EXPECT_EQ(list.AktFile(), c.aktFile);
    EXPECT_EQ(list.StepTarget(+1), c.next);
    EXPECT_EQ(list.StepTarget(-1), c.last);
    if (!kept.empty()) {
      EXPECT_EQ(list.Entry(list.AktFile()), kept);
    }
    EXPECT_EQ(buttons.next, c.nextEnabled);
    EXPECT_EQ(buttons.last, c.lastEnabled);
    // Showing an entry again ends the special step.
    list.SetAktFile(0);
    EXPECT_EQ(list.StepTarget(+1), 1);
  }
}

TEST(FileListController, AddClearAndTheDialogsFolder) {
  Buttons buttons;
  FileListController list = ListOf(0, buttons);
  list.AddChosen({"/data/run1/a.tf0", "/data/run1/a.tb0"});
  EXPECT_EQ(list.LastDir(), "/data/run1");
  EXPECT_EQ(buttons.next, std::nullopt);  // two files are not enough
  list.AddChosen({"/x/1.plt", "/x/2.plt", "/x/3.plt"});
  EXPECT_EQ(buttons.next, true);
  EXPECT_EQ(list.LastDir(), "/x");
  list.AddChosen({});  // a dialog that chose nothing keeps the folder
  EXPECT_EQ(list.LastDir(), "/x");
  list.Append({"/y/dropped.stp"});  // a drop does not move the dialog
  EXPECT_EQ(list.LastDir(), "/x");
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Entry(5), "/y/dropped.stp");
  list.SetAktFile(4);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(buttons.next, false);
  EXPECT_EQ(buttons.last, false);
  EXPECT_EQ(list.AktFile(), 4);  // kept, as the viewer keeps its surface
  EXPECT_THROW(list.Entry(0), std::out_of_range);
  try {
    list.Entry(-1);
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "The file list has no entry 0.");
  }
}

TEST(FileListController, RunsAndNestedReadsLockTheListOnce) {
  Buttons buttons;
  FileListController list = ListOf(3, buttons);
  EXPECT_TRUE(list.ReadStarted());   // locks
  EXPECT_FALSE(list.ReadStarted());  // nested: already locked
  EXPECT_EQ(list.Remove(0), -1);     // nothing changes under a read
  EXPECT_EQ(list.Count(), 3);
  EXPECT_FALSE(list.RunStarted());  // no run during a read
  EXPECT_FALSE(list.ReadEnded());
  EXPECT_TRUE(list.ReadEnded());  // unlocks
  EXPECT_FALSE(list.Busy());

  EXPECT_TRUE(list.RunStarted());
  EXPECT_EQ(list.CurrentWork(), FileListController::Work::Run);
  EXPECT_FALSE(list.ReadStarted());  // the viewer reads during a run: the run's lock holds
  EXPECT_FALSE(list.ReadEnded());
  EXPECT_TRUE(list.Busy());
  EXPECT_TRUE(list.RunEnded());
  EXPECT_FALSE(list.Busy());
  EXPECT_FALSE(list.RunEnded());
}

}  // namespace
}  // namespace rastelo
