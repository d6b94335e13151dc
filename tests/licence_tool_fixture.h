// What the licence tool's tests share: a folder of the test's own, removed
// after it, and the tool run on a fake machine at a set time, with what it
// printed caught.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "licence_tool/cli/tool.h"
#include "sysid/licence/licence.h"
#include "tests/fake_source.h"

namespace sysid::licence_tool::fixture {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

class ToolFolderTest : public ::testing::Test {
 protected:
  // `prefix` names the test's folder in the temporary folder.
  explicit ToolFolderTest(std::string prefix) : prefix_(std::move(prefix)) {
    machine_.name = u"VM";
    machine_.adapters = {u"02:FC:00:00:00:01"};
  }

  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / (prefix_ + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The tool with `args` (the command and its options) on machine_ at now_.
  Result Run(const std::vector<std::string>& args) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    Result result;
    result.code = licence_tool::Run(views, machine_, [this] { return now_; }, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  std::filesystem::path dir_;
  // A machine with one adapter, 02:FC:00:00:00:01, named "VM".
  fakes::FakeSystemSource machine_;
  std::int64_t now_ = *licence::ParseDate("2026-12-14T12:00:00Z", false);

 private:
  std::string prefix_;
};

}  // namespace sysid::licence_tool::fixture
