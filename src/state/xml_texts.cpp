/*
 * Collects element texts from XML with GLib's GMarkup parser, driven by a Reader. start appends
 * the element's name to a slash-joined path and remembers the path's previous length. end
 * truncates the path back to that length, and text appends character data under the current path.
 * The depth and path limits are checked in start, and setting the GError there stops the parse, so
 * xml_texts returns nothing for such input just as for malformed XML.
 */
#include "state/xml_texts.hpp"

#include <glib.h>

#include <cstring>
#include <vector>

namespace state::aws {
namespace {

struct Reader {
  std::string path;                  // the open elements, "A/B/C"
  // One entry per open element, so its size is the current depth.
  std::vector<std::size_t> lengths;  // the path's length before each open element
  std::map<std::string, std::string> texts;

  static void start(GMarkupParseContext*, const gchar* name, const gchar**, const gchar**, gpointer self,
                    GError** error) {
    auto* r = static_cast<Reader*>(self);
    if (r->lengths.size() >= kMaxXmlDepth) {
      g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "nested too deeply");
      return;
    }
    // The new path's length, computed before it is built: a separator counts only when something
    // is already open, so opening "B" inside "A" gives 1 + 1 + 1 = 3.
    const std::size_t length = r->path.size() + (r->path.empty() ? 0 : 1) + std::strlen(name);
    if (length > kMaxXmlPath) {
      g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "element path too long");
      return;
    }
    r->lengths.push_back(r->path.size());
    if (!r->path.empty()) r->path += '/';
    r->path += name;
  }
  static void end(GMarkupParseContext*, const gchar*, gpointer self, GError**) {
    auto* r = static_cast<Reader*>(self);
    // Nothing is open, so there is no path to shorten.
    if (r->lengths.empty()) return;
    r->path.resize(r->lengths.back());
    r->lengths.pop_back();
  }
  static void text(GMarkupParseContext*, const gchar* text, gsize size, gpointer self, GError**) {
    auto* r = static_cast<Reader*>(self);
    // Text outside every element and empty runs are dropped, so only elements that are open get a
    // key.
    if (r->lengths.empty() || size == 0) return;
    // operator[] creates the key on first use, and append joins the texts of repeated same-path
    // elements.
    r->texts[r->path].append(text, size);
  }
};

}  // namespace

std::optional<std::map<std::string, std::string>> xml_texts(std::string_view xml) {
  Reader reader;
  // The passthrough and error callbacks are null; this is static, so every call shares the same
  // parser table.
  static const GMarkupParser parser = {&Reader::start, &Reader::end, &Reader::text, nullptr, nullptr};
  GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &reader, nullptr);
  GError* error = nullptr;
  const bool ok = g_markup_parse_context_parse(ctx, xml.data(), static_cast<gssize>(xml.size()), &error) &&
                  g_markup_parse_context_end_parse(ctx, &error);
  // The error's detail is discarded; only ok decides the result.
  if (error) g_error_free(error);
  g_markup_parse_context_free(ctx);
  if (!ok) return std::nullopt;
  return std::move(reader.texts);
}

}  // namespace state::aws
