// The two readers of the AWS profile files: the header reader behind
// `list_profiles` and the key reader behind `get_all_profiles`.
// Input: the credentials file, a NUL byte, the config file.
#include <algorithm>
#include <cstdint>
#include <set>

#include "fuzz_support.hpp"
#include "state/profiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& folder = fuzz::scratch_folder();
  auto [credentials, config] = fuzz::split_at_nul(data, size);
  fuzz::write_file(folder / "credentials", credentials);
  fuzz::write_file(folder / "config", config);

  const std::vector<std::string> names = state::list_profiles_in(folder);
  fuzz::check(!names.empty(), "list_profiles answers at least one name");
  fuzz::check(std::set<std::string>(names.begin(), names.end()).size() == names.size(),
              "list_profiles answers each name once");

  std::set<std::string> seen;
  for (const state::ProfileRecord& record : state::get_all_profiles_in(folder)) {
    fuzz::check(record.is_object(), "a profile record is an object");
    auto name = record.find("profile");
    fuzz::check(name != record.end() && name->is_string(), "a profile record names its profile");
    fuzz::check(seen.insert(name->get<std::string>()).second, "each profile is answered once");
    for (const auto& [key, value] : record.items()) fuzz::check(value.is_string(), "every value is a text");
    (void)record.dump();  // the page receives it as JSON text
  }
  return 0;
}
