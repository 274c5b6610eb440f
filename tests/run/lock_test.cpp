/*
 * Checks who may hold a sweep folder at the same time: one whole sweep alone, or several tasks as
 * long as each works on a different run. Each test takes locks through separate FolderLock objects
 * on a fresh scratch folder and compares the result, mostly down to the wording of the refusal. A
 * lock lasts as long as its object, so the scope and order of the declarations are part of each
 * test.
 */
#include "tools/run/lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace quorvel::run {
namespace {

// Every holder below is an object of its own, as if of a process of its own.
class FolderLockTest : public ::testing::Test {
 protected:
  test::ScratchDir dir;
  // Initialised from dir, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const std::string folder = dir.Path().string();
};

TEST_F(FolderLockTest, AWholeSweepExcludesEveryOther) {
  FolderLock whole;
  ASSERT_TRUE(whole.TakeWhole(folder));
  FolderLock second;
  const Result<> refused = second.TakeWhole(folder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Error(), "the sweep folder \"" + folder +
                                 "\" is in use by another sweep; wait until it has ended, or choose another --out");
  FolderLock task;
  const Result<> taskRefused = task.TakeRun(folder, 3);
  ASSERT_FALSE(taskRefused);
  EXPECT_EQ(taskRefused.Error(),
            "the sweep folder \"" + folder + "\" is in use by a whole sweep; wait until it has ended");
}

TEST_F(FolderLockTest, TasksOfOtherRunsWorkSideBySideButNotOnTheSameRun) {
  FolderLock first;
  ASSERT_TRUE(first.TakeRun(folder, 1));
  FolderLock second;
  EXPECT_TRUE(second.TakeRun(folder, 2));
  FolderLock again;
  const Result<> refused = again.TakeRun(folder, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Error(), "run 1 of the sweep folder \"" + folder + "\" is in use by another task of the sweep");
  FolderLock whole;
  // first and second are still in scope here, so runs 1 and 2 are both held when the whole folder
  // is asked for.
  EXPECT_FALSE(whole.TakeWhole(folder)) << "the summary waits for the tasks";
}

TEST_F(FolderLockTest, ALockGoesWithItsHolder) {
  {
    FolderLock whole;
    ASSERT_TRUE(whole.TakeWhole(folder));
  }
  FolderLock next;
  EXPECT_TRUE(next.TakeWhole(folder));
}

TEST(FolderLock, AFolderThatCannotHoldTheLockIsReported) {
  test::ScratchDir dir;
  FolderLock lock;
  const Result<> taken = lock.TakeWhole(dir.File("missing"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.Error().rfind("cannot create the lock \"" + dir.File("missing") + "/.sweep.lock\": ", 0), 0u)
      << taken.Error();
}

// A link planted where the lock file goes, to a file outside the folder
// that does not exist yet: the lock never creates it.
TEST(FolderLock, APlantedLinkIsNotFollowed) {
  test::ScratchDir dir;
  const std::filesystem::path folder = dir.Path() / "sweep";
  const std::filesystem::path outside = dir.Path() / "outside";
  std::filesystem::create_directory(folder);
  // With an error_code the call reports a failure instead of throwing, so a system that forbids
  // links skips the test.
  std::error_code refused;
  std::filesystem::create_symlink(outside, folder / kLockName, refused);
  if (refused) GTEST_SKIP() << "no links here: " << refused.message();
  FolderLock lock;
  const Result<> taken = lock.TakeWhole(folder.string());
  EXPECT_FALSE(std::filesystem::exists(outside)) << "the lock created a file outside its folder";
  // Taking the lock may succeed or fail here; only a refusal has its wording checked.
  if (!taken) {
    EXPECT_EQ(taken.Error().rfind("cannot create the lock \"" + (folder / kLockName).string() + "\": ", 0), 0u)
        << taken.Error();
  }
}

}  // namespace
}  // namespace quorvel::run
