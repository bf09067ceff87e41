/*
 * Tests shell::hardware_rendering_available, which answers from a device folder and an optional
 * setting value. Each test gets its own folder under the temp directory, named from the random
 * seed and the test name, and removed after the test. node writes a one-byte file under a given
 * name. Only a render node such as renderD128 enables hardware rendering; card0 alone does not. A
 * missing folder means none. A value of "1" or "true" turns hardware rendering off, while unset,
 * empty or "0" leave it on.
 */
#include "shell/rendering.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

class Rendering : public ::testing::Test {
 protected:
  void SetUp() override {
    dri_ = fs::temp_directory_path() / ("pellmoran-dri-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Cleared first in case a folder of the same name remains from an earlier run.
    fs::remove_all(dri_);
    fs::create_directories(dri_);
  }
  void TearDown() override { fs::remove_all(dri_); }
  void node(const std::string& name) { std::ofstream(dri_ / name).put('\0'); }
  fs::path dri_;
};

TEST_F(Rendering, NeedsARenderNode) {
  EXPECT_FALSE(shell::hardware_rendering_available(dri_, std::nullopt));
  node("card0");  // a display controller alone draws nothing for the engine
  EXPECT_FALSE(shell::hardware_rendering_available(dri_, std::nullopt));
  node("renderD128");
  EXPECT_TRUE(shell::hardware_rendering_available(dri_, std::nullopt));
}

TEST_F(Rendering, NoFolderMeansNoGraphicsProcessor) {
  EXPECT_FALSE(shell::hardware_rendering_available(dri_ / "missing", std::nullopt));
}

TEST_F(Rendering, SoftwareRenderingAskedForWins) {
  node("renderD128");
  struct Case {
    std::optional<std::string> value;
    bool hardware;
  };
  for (const auto& c : {Case{std::nullopt, true}, Case{"", true}, Case{"0", true}, Case{"1", false}, Case{"true", false}}) {
    EXPECT_EQ(shell::hardware_rendering_available(dri_, c.value), c.hardware) << (c.value ? *c.value : "(unset)");
  }
}

}  // namespace
