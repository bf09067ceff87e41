// The reader of the backend's XML answers (STS): any bytes as an answer.
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "state/xml_texts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  auto texts = state::aws::xml_texts(xml);
  if (!texts) return 0;
  std::size_t text_bytes = 0;
  for (const auto& [path, text] : *texts) {
    fuzz::check(!path.empty() && path.front() != '/' && path.back() != '/', "a path names elements");
    fuzz::check(!text.empty(), "only elements with text are answered");
    text_bytes += text.size();
  }
  // Entities only ever shorten the text they stand for.
  fuzz::check(text_bytes <= size, "the texts are no longer than the answer");
  return 0;
}
