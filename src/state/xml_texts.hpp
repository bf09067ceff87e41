#pragma once
// The texts of a small XML answer (STS and the like) by element path.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace state::aws {

// Elements nested deeper than this make the answer unreadable.
inline constexpr std::size_t kMaxXmlDepth = 64;
// So does a path of element names longer than this (in bytes): every text is
// kept under its path, so long names would make the texts' keys far larger
// than the answer.
inline constexpr std::size_t kMaxXmlPath = 256;

// The text of every element by its path of element names ("A/B/C"), entities
// decoded; the texts of elements with the same path are joined. None for a
// document that is not well-formed, nests deeper than kMaxXmlDepth or has a
// longer path than kMaxXmlPath. Takes time and memory in proportion to the
// document's size.
std::optional<std::map<std::string, std::string>> xml_texts(std::string_view xml);

}  // namespace state::aws
