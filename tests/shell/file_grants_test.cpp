// Chosen files granted to a window: who may name them, which ranges, and for how long.
#include "shell/file_grants.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;

// A folder of its own for each test, removed afterwards.
class ChosenFiles : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place with a unique name and creates the folder, so tests never
  // share files.
  void SetUp() override {
    char tmpl[] = "/tmp/pellmoran-grants-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Written in binary mode so the bytes arrive exactly as given; the temporary stream closes at
  // the end of the statement, so the file is complete before anything opens it.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A failure to open is recorded as a non-fatal test failure, which keeps the helper usable
  // inside expressions.
  shell::ChosenFile chosen(const std::string& name, const std::string& bytes) {
    auto file = shell::open_chosen_file(write(name, bytes));
    EXPECT_TRUE(file) << file.error();
    return std::move(file.value());
  }
  // A run that cannot be copied turns into a marker text, so the comparison fails visibly instead
  // of crashing.
  static std::string text(const shell::SharedBytes& run) {
    auto bytes = run.copy();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
  }

  std::string dir_;
};

TEST_F(ChosenFiles, OpensARegularFileAndTellsItsNameAndSize) {
  auto file = shell::open_chosen_file(write("report 2024.csv", "a,b\n1,2\n"));
  ASSERT_TRUE(file) << file.error();
  // Only the last piece of the path is kept as the name, spaces included; the size is 8 bytes.
  EXPECT_EQ(file.value().state.name, "report 2024.csv");
  EXPECT_EQ(file.value().state.size, 8u);
  EXPECT_EQ(text(file.value().file), "a,b\n1,2\n");
}

// What fails names the file, never the folder it lies in.
TEST_F(ChosenFiles, RefusesAFolderAPipeOrAMissingFileByItsNameAlone) {
  ASSERT_EQ(::mkdir((dir_ + "/photos").c_str(), 0700), 0);
  auto folder = shell::open_chosen_file(dir_ + "/photos");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "photos is not a file");
  // A named pipe with no writer is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir_ + "/pipe").c_str(), 0600), 0);
  auto pipe = shell::open_chosen_file(dir_ + "/pipe");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "pipe is not a file");
  auto missing = shell::open_chosen_file(dir_ + "/gone.bin");
  ASSERT_FALSE(missing);
  // Even the operating system's message for errno 2 shows the base name and not the folder.
  EXPECT_EQ(missing.error(), "gone.bin: No such file or directory (os error 2)");
  EXPECT_EQ(missing.error().find(dir_), std::string::npos);
}

// The grant id is a 32-character string. A range is allowed when offset + length does not exceed
// 10 bytes: {10,0} is an empty range at the very end, while {11,0} starts beyond it. {1,
// UINT64_MAX} would wrap round if the two were simply added, and it must still be refused.
TEST_F(ChosenFiles, AGrantGivesRangesWithinTheFileToItsOwnWindowOnly) {
  shell::FileGrants grants;
  auto id = grants.add("main", chosen("ten.bin", "0123456789"));
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id.value().size(), 32u);

  // offset, length, the bytes or the refusal
  const struct {
    std::uint64_t offset, length;
    const char* answer;
  } cases[] = {
      {0, 10, "0123456789"},
      {3, 4, "3456"},
      {9, 1, "9"},
      {10, 0, ""},
      {0, 0, ""},
      {0, 11, "invalid request body: the range lies beyond the end of ten.bin"},
      {10, 1, "invalid request body: the range lies beyond the end of ten.bin"},
      {11, 0, "invalid request body: the range lies beyond the end of ten.bin"},
      {1, UINT64_MAX, "invalid request body: the range lies beyond the end of ten.bin"},
  };
  for (const auto& c : cases) {
    auto range = grants.range("main", id.value(), c.offset, c.length);
    EXPECT_EQ(range ? text(range.value().bytes) : range.error(), c.answer) << c.offset << "+" << c.length;
  }

  // Any other window label, including the empty one, can neither read nor release the grant, and
  // gets the same answer as an unknown id, so the id's existence stays hidden.
  for (const char* owner : {"settings", ""}) {
    auto other = grants.range(owner, id.value(), 0, 1);
    ASSERT_FALSE(other) << owner;
    EXPECT_EQ(other.error(), "invalid request body: no such chosen file");
    EXPECT_FALSE(grants.release(owner, id.value())) << owner;
  }
  auto unknown = grants.range("main", std::string(32, '0'), 0, 1);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "invalid request body: no such chosen file");
}

// Release removes the grant at once (a second release returns false and the count drops to 0), but
// a range taken earlier keeps its own share of the open file and still reads.
TEST_F(ChosenFiles, AReleasedGrantIsRefusedWhileARangeTakenBeforeStillReads) {
  shell::FileGrants grants;
  auto id = grants.add("main", chosen("a.txt", "abcdef"));
  ASSERT_TRUE(id);
  auto taken = grants.range("main", id.value(), 2, 3);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(grants.release("main", id.value()));
  EXPECT_FALSE(grants.release("main", id.value()));
  EXPECT_EQ(grants.size(), 0u);
  auto after = grants.range("main", id.value(), 0, 1);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "invalid request body: no such chosen file");
  // A request under way keeps its file open until it ends.
  EXPECT_EQ(text(taken.value().bytes), "cde");
}

// A page that went away leaves its grants; they go once idle, unless a request still reads one.
TEST_F(ChosenFiles, IdleGrantsGoUnlessARequestHoldsThem) {
  // The argument is the idle time; at zero, a grant is idle as soon as it is made. By the time
  // left is released it has been swept, while held survives because reading still holds a range of
  // it.
  shell::FileGrants grants(0ms);
  auto held = grants.add("main", chosen("held.bin", "held"));
  ASSERT_TRUE(held);
  auto reading = grants.range("main", held.value(), 0, 4);
  ASSERT_TRUE(reading);
  auto left = grants.add("main", chosen("left.bin", "left"));
  ASSERT_TRUE(left);
  auto next = grants.add("main", chosen("next.bin", "next"));
  ASSERT_TRUE(next);
  EXPECT_TRUE(grants.release("main", held.value()));
  EXPECT_FALSE(grants.release("main", left.value()));
}

TEST_F(ChosenFiles, AWindowHoldsABoundedNumberOfGrants) {
  // The second argument caps the grants per window: main may hold two and its third is refused,
  // while another window keeps a count of its own.
  shell::FileGrants grants(10min, 2);
  ASSERT_TRUE(grants.add("main", chosen("1", "1")));
  ASSERT_TRUE(grants.add("main", chosen("2", "2")));
  auto third = grants.add("main", chosen("3", "3"));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "too many chosen files are still open; let an upload end first");
  EXPECT_TRUE(grants.add("other", chosen("4", "4")));
}

// changed_since_chosen compares the file as it is now with the state recorded when it was chosen;
// appending to the file is enough to make them differ.
TEST_F(ChosenFiles, AFileThatChangedSinceItWasChosenIsToldApart) {
  const std::string path = write("notes.txt", "first words");
  auto file = shell::open_chosen_file(path);
  ASSERT_TRUE(file);
  // A range built by hand from the chosen file and its recorded state, with no FileGrants
  // involved.
  shell::FileRange range{file.value().file, file.value().state};
  EXPECT_EQ(shell::changed_since_chosen(range), std::nullopt);
  std::ofstream(path, std::ios::binary | std::ios::app) << " and more";
  EXPECT_EQ(shell::changed_since_chosen(range), "the file notes.txt has changed since it was chosen");
}

}  // namespace
