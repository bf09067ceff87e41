// Build-time tool: writes the table of look-alike characters that the page's
// profile names are compared by (web/core/qr/confusables.ts), from the
// confusable mappings of the installed ICU (the Unicode confusables data).
//
//   pellmoran_confusables_gen > web/core/qr/confusables.ts
//
// For every code point that decomposition leaves as it is, ICU's skeleton of
// that one character is its prototype: the character (or characters) it is
// drawn like. The table keeps those whose prototype is another text. A name's
// skeleton is then its decomposed form with each character replaced by its
// prototype and decomposed again, which is what ICU computes for the whole
// name.
//
// The table is grouped by prototype; each group lists its characters as
// base-36 differences of code points (the first from 0), so that the file
// stays small and holds only ASCII.
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& text) {
  std::cerr << "pellmoran_confusables_gen: " << text << "\n";
  std::exit(1);
}

void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) fail(std::string(what) + ": " + u_errorName(status));
}

std::u16string one(UChar32 c) {
  UChar units[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(units, n, c);
  return std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(n));
}

// A JavaScript string literal of UTF-16 units: printable ASCII as it is,
// everything else as a \u escape.
std::string literal(const std::u16string& s) {
  std::string out = "'";
  for (std::size_t i = 0; i < s.size();) {
    UChar32 c;
    U16_NEXT_UNSAFE(s.data(), i, c);
    if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, c <= 0xffff ? "\\u%04X" : "\\u{%X}", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + "'";
}

std::string base36(UChar32 n) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[n % 36]);
    n /= 36;
  } while (n > 0);
  return out;
}

}  // namespace

int main() {
  UErrorCode status = U_ZERO_ERROR;
  USpoofChecker* checker = uspoof_open(&status);
  check(status, "uspoof_open");
  uspoof_setChecks(checker, USPOOF_CONFUSABLE, &status);
  check(status, "uspoof_setChecks");
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  check(status, "unorm2_getNFDInstance");

  std::map<std::u16string, std::vector<UChar32>> groups;  // prototype -> its characters, ascending
  std::size_t count = 0;
  for (UChar32 c = 0; c <= 0x10ffff; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::u16string s = one(c);
    const auto* units = reinterpret_cast<const UChar*>(s.data());
    UErrorCode st = U_ZERO_ERROR;
    if (!unorm2_isNormalized(nfd, units, static_cast<int32_t>(s.size()), &st)) continue;
    check(st, "unorm2_isNormalized");
    UChar skeleton[64];
    const int32_t n = uspoof_getSkeleton(checker, 0, units, static_cast<int32_t>(s.size()), skeleton, 64, &st);
    check(st, "uspoof_getSkeleton");
    const std::u16string prototype(reinterpret_cast<const char16_t*>(skeleton), static_cast<std::size_t>(n));
    if (prototype == s) continue;
    groups[prototype].push_back(c);
    ++count;
  }
  uspoof_close(checker);
  u_cleanup();

  UVersionInfo icu, unicode;
  u_getVersion(icu);
  u_getUnicodeVersion(unicode);
  char icu_text[U_MAX_VERSION_STRING_LENGTH], unicode_text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(icu, icu_text);
  u_versionToString(unicode, unicode_text);

  std::cout << "// Made by tools/confusables_gen.cpp from the confusables data of ICU " << icu_text << " (Unicode "
            << unicode_text << "); do not edit.\n"
            << "// Each row: a prototype, then the " << count
            << " characters drawn like it, as base-36 code-point differences\n"
            << "// (the first from 0), separated by blanks.\n"
            << "export const PROTOTYPES: readonly (readonly [string, string])[] = [\n";
  for (const auto& [prototype, chars] : groups) {
    std::string list;
    UChar32 last = 0;
    for (UChar32 c : chars) {
      if (!list.empty()) list += ' ';
      list += base36(c - last);
      last = c;
    }
    std::cout << "  [" << literal(prototype) << ", '" << list << "'],\n";
  }
  std::cout << "];\n";
  return std::cout.good() ? 0 : 1;
}
