// How the program's scheme answers the page: asset look-up with the client-route
// fallback, content types, the command path, call bodies and page URLs.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "shell/webview_protocol.hpp"

namespace {

using shell::Bytes;
using shell::Json;
namespace protocol = shell::protocol;

// An AssetProvider over a std::map, so look-ups are exact and case-sensitive. get copies the
// stored text out as bytes. iterate and script_hashes give nothing. inline_script_hashes gives
// fixed hashes for the two pages only, so a policy test can tell which page an answer was built
// from.
class TableAssets final : public shell::AssetProvider {
 public:
  explicit TableAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  // std::map::find on the exact key is what makes "/Index.html" and "/_APP/env.js" misses in the
  // cases below.
  std::optional<Bytes> get(std::string_view key) const override {
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return Bytes(it->second.begin(), it->second.end());
  }
  void iterate(const std::function<void(std::string_view, std::string_view)>&) const override {}
  std::vector<std::string> script_hashes(std::string_view) const override { return {}; }
  // The start page gets two hashes and the route page one, so the resulting policy names the page.
  // Any other key gives none, and the configured policy then comes back unchanged.
  std::vector<std::string> inline_script_hashes(std::string_view key) const override {
    if (key == "/index.html") return {"'sha256-AAA='", "'sha256-BBB='"};
    if (key == "/200.html") return {"'sha256-CCC='"};
    return {};
  }

 private:
  std::map<std::string, std::string> files_;
};

// Turns a body back into a string so it can be compared with the expected text.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Each case asserts the type from the extension of the last path segment. The match ignores letter
// case, so "/logo.PNG" is a PNG. A query string is dropped first, so "/app.js?v=3" is JavaScript.
// A dot in a directory ("/dir.d/file"), a trailing dot and a missing extension all fall back to
// application/octet-stream.
TEST(ContentType, FollowsTheExtensionOfTheLastSegment) {
  struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/entry/start.sMZyrxZT.js", "text/javascript"},
      {"/_app/immutable/assets/0.Ab_12-cd.css", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/favicon.png", "image/png"},
      {"/logo.PNG", "image/png"},
      {"/icon.svg", "image/svg+xml"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/photo.jpeg", "image/jpeg"},
      {"/module.wasm", "application/wasm"},
      {"/data.bin", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"/app.js?v=3", "text/javascript"},
  };
  // The path is streamed after each failure, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(protocol::content_type_for(c.path), c.type) << c.path;
}

// The start page holds the markup of "/"; the route page starts the router
// on any address and answers every client route.
TEST(ServeAsset, AnswersHitsRootClientRoutesAndMisses) {
  // The key with a space can only be reached through percent-decoding: the request
  // "/my%20file.png" has to decode to "/my file.png" before the look-up.
  TableAssets assets({{"/index.html", "<html>start</html>"},
                      {"/200.html", "<html>routes</html>"},
                      {"/_app/env.js", "export const env={}"},
                      {"/my file.png", "PNG"}});
  // One expected answer per path: status, content type and body text.
  struct {
    const char* path;
    int status;
    const char* type;
    const char* body;
  } cases[] = {
      {"/", 200, "text/html", "<html>start</html>"},
      {"", 200, "text/html", "<html>start</html>"},
      {"/index.html", 200, "text/html", "<html>start</html>"},
      {"/?profile=dev", 200, "text/html", "<html>start</html>"},
      {"/200.html", 200, "text/html", "<html>routes</html>"},
      {"/_app/env.js", 200, "text/javascript", "export const env={}"},
      {"/my%20file.png", 200, "image/png", "PNG"},
      {"/_app/env.js?x=1#top", 200, "text/javascript", "export const env={}"},
      // client routes survive a reload, without the start page's markup
      {"/ec2/instances", 200, "text/html", "<html>routes</html>"},
      {"/ec2", 200, "text/html", "<html>routes</html>"},
      {"/s3/bucket/abc/objects/", 200, "text/html", "<html>routes</html>"},
      {"/ec2/instances?state=running", 200, "text/html", "<html>routes</html>"},
      // a page whose address ends in a name with a dot (an S3 object's key)
      {"/s3/bucket/abc/object/report.pdf", 200, "text/html", "<html>routes</html>"},
      {"/s3/bucket/abc/object/a%2Fb.tar.gz", 200, "text/html", "<html>routes</html>"},
      {"/_app/immutable/missing.js", 404, "text/plain", "Not Found"},
      {"/robots.txt", 404, "text/plain", "Not Found"},
      // misses with an extension, and keys in another letter case
      {"/_app/missing.js", 404, "text/plain", "Not Found"},
      {"/Index.html", 404, "text/plain", "Not Found"},
      {"/_APP/env.js", 404, "text/plain", "Not Found"},
  };
  // Every miss must come back as 404, text/plain, "Not Found". Every hit or client route must be
  // 200 with the stored body.
  for (const auto& c : cases) {
    auto a = protocol::serve_asset(assets, c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.content_type, c.type) << c.path;
    EXPECT_EQ(text(a.body), c.body) << c.path;
  }
}

// A table whose start page is also its route page (a build that draws no page
// ahead): client routes get the start page.
TEST(ServeAsset, WithoutARoutePageAClientRouteGetsTheStartPage) {
  // Only the start page is stored. The fallback for client routes, and for "/?x=1", lands on it,
  // and the key reports "/index.html".
  TableAssets assets({{"/index.html", "<html>index</html>"}, {"/_app/env.js", "export const env={}"}});
  for (const char* path : {"/ec2/instances", "/s3/bucket/abc/object/report.pdf", "/?x=1"}) {
    auto a = protocol::serve_asset(assets, path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(text(a.body), "<html>index</html>") << path;
    EXPECT_EQ(a.key, "/index.html") << path;
  }
  // "/200.html" is not in this table. Asking for it by name is a plain miss, not a fallback.
  EXPECT_EQ(protocol::serve_asset(assets, "/200.html").status, 404);
}

// The key names the page whose inline scripts the answer's policy allows.
TEST(ServeAsset, NamesTheAssetItServed) {
  TableAssets assets({{"/index.html", "<html>start</html>"},
                      {"/200.html", "<html>routes</html>"},
                      {"/_app/env.js", "export const env={}"}});
  // "/" resolves to the start page's key and a client route to the route page's key. A stored
  // asset keeps its own key, and a miss leaves the key empty.
  EXPECT_EQ(protocol::serve_asset(assets, "/").key, "/index.html");
  EXPECT_EQ(protocol::serve_asset(assets, "/ec2/instances").key, "/200.html");
  EXPECT_EQ(protocol::serve_asset(assets, "/_app/env.js").key, "/_app/env.js");
  EXPECT_EQ(protocol::serve_asset(assets, "/missing.js").key, "");
  // content_security_policy takes its page from the key. "/" gives the start page, whose two
  // hashes are appended to script-src. "/iam/users" gives the route page, whose one hash is
  // appended.
  const std::string configured = "script-src 'self'";
  EXPECT_EQ(protocol::content_security_policy(configured, assets, protocol::serve_asset(assets, "/").key),
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
  EXPECT_EQ(protocol::content_security_policy(configured, assets, protocol::serve_asset(assets, "/iam/users").key),
            "script-src 'self' 'sha256-CCC='");
}

// TableAssets is empty, but its hashes depend only on the key, so these cases need no stored
// files.
TEST(ContentSecurityPolicy, AddsThePagesInlineScriptHashesToScriptSrc) {
  TableAssets assets({});
  // The configured policy, the key of the served page, and the policy expected back.
  struct {
    const char* configured;
    const char* key;
    const char* expected;
  } cases[] = {
      {"default-src 'self'; script-src 'self'; object-src 'none'", "/index.html",
       "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; object-src 'none'"},
      {"default-src 'self'; script-src 'self'; object-src 'none'", "/_app/env.js",
       "default-src 'self'; script-src 'self'; object-src 'none'"},
      {"default-src 'self'; script-src 'self'", "", "default-src 'self'; script-src 'self'"},
      // no script-src: it starts from default-src's sources
      {"default-src 'self' data:;  img-src *", "/index.html",
       "default-src 'self' data:; img-src *; script-src 'self' data: 'sha256-AAA=' 'sha256-BBB='"},
      {"img-src 'self'", "/index.html", "img-src 'self'; script-src 'sha256-AAA=' 'sha256-BBB='"},
      {" Script-Src  'self' ;; base-uri 'self';", "/index.html",
       "Script-Src  'self' 'sha256-AAA=' 'sha256-BBB='; base-uri 'self'"},
      {"", "/index.html", ""},
  };
  // The cases pin the merge rules. Hashes are appended to an existing script-src, and the
  // directive order is kept. With no script-src, one is appended at the end, seeded from
  // default-src's sources, or bare if there is no default-src. Directive names match without
  // regard to letter case and keep their written case. Empty directives, trailing semicolons and
  // spaces around directives are dropped. An empty policy stays empty.
  for (const auto& c : cases) {
    EXPECT_EQ(protocol::content_security_policy(c.configured, assets, c.key), c.expected) << c.configured;
  }
}

TEST(ServeAsset, WithoutAPageAClientRouteIsAMiss) {
  // With no pages at all, neither a client route nor "/" has anything to fall back to, so both are
  // misses.
  TableAssets assets({});
  EXPECT_EQ(protocol::serve_asset(assets, "/ec2").status, 404);
  EXPECT_EQ(protocol::serve_asset(assets, "/").status, 404);
}

// A name is given only for paths that start exactly with "/__ipc__/" and have something after it.
// That rest is percent-decoded: "%3A" becomes ':', "%7C" becomes '|', "%2F" becomes '/'. An
// incomplete escape such as a trailing "%" is kept as written.
TEST(IpcCommand, DecodesTheNameUnderTheReservedPath) {
  struct {
    const char* path;
    std::optional<std::string> command;
  } cases[] = {
      {"/__ipc__/get_os", "get_os"},
      {"/__ipc__/plugin%3Ahttp%7Cfetch_send", "plugin:http|fetch_send"},
      {"/__ipc__/get%20os%20", "get os "},
      {"/__ipc__/a%2Fb", "a/b"},
      {"/__ipc__/100%", "100%"},
      {"/__ipc__/", std::nullopt},
      {"/__ipc__", std::nullopt},
      {"/index.html", std::nullopt},
      {"/x/__ipc__/get_os", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::ipc_command(c.path), c.command) << c.path;
}

TEST(DecodeCallBody, JsonObjectsBytesAndBrokenJson) {
  // The result is a variant: the decoded InvokeBody, or an error string. An InvokeBody holds
  // either Json or Bytes. The JSON media type parses the body.
  auto json = protocol::decode_call_body("application/json", Bytes{'{', '"', 'a', '"', ':', '1', '}'});
  ASSERT_TRUE(std::holds_alternative<shell::InvokeBody>(json));
  EXPECT_EQ(std::get<Json>(std::get<shell::InvokeBody>(json)), (Json{{"a", 1}}));

  // An empty JSON body becomes an empty object rather than an error.
  auto empty = protocol::decode_call_body("application/json", {});
  EXPECT_EQ(std::get<Json>(std::get<shell::InvokeBody>(empty)), Json::object());

  // A byte payload stays bytes, even when it happens to look like JSON.
  auto raw = protocol::decode_call_body("Application/Octet-Stream; x=y", Bytes{'{', '}', 0, 255});
  EXPECT_EQ(std::get<Bytes>(std::get<shell::InvokeBody>(raw)), (Bytes{'{', '}', 0, 255}));

  // A truncated JSON text yields the error alternative instead of throwing.
  auto broken = protocol::decode_call_body("application/json", Bytes{'{', 'a'});
  EXPECT_TRUE(std::holds_alternative<std::string>(broken));
}

// A body of named arguments with byte values, as the page bridge writes it:
// the header's length (4 bytes, little-endian), the header, then the bytes.
Bytes with_bytes(const std::string& header, const std::vector<Bytes>& parts) {
  // The layout is: header length, header text, then every part back to back in the given order.
  // Nothing separates the parts, so the header's lengths are the only way to split them again.
  Bytes out;
  const auto n = header.size();
  // This emits the length's lowest byte first by shifting 0, 8, 16 and 24 bits. A 300-byte header
  // (0x12C) becomes 0x2C, 0x01, 0x00, 0x00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), header.begin(), header.end());
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Hands a body over in small pieces, as a file or shared memory would.
class PieceReader final : public protocol::BodyReader {
 public:
  // read serves bytes from the current position and advances by count. reads counts the calls
  // made.
  explicit PieceReader(Bytes body) : body_(std::move(body)) {}
  std::size_t size() const override { return body_.size(); }
  bool read(std::uint8_t* into, std::size_t count) override {
    ++reads;
    // A read past the end returns false and leaves the position as it was. Writing the test as
    // count > size - at_ avoids adding to at_, and at_ never exceeds the size.
    if (count > body_.size() - at_) return false;
    std::copy_n(body_.begin() + std::ptrdiff_t(at_), count, into);
    at_ += count;
    return true;
  }
  int reads = 0;

 private:
  Bytes body_;
  std::size_t at_ = 0;
};

// This media type selects the header-plus-bytes form. The plain JSON and octet-stream types do
// not.
constexpr const char* kWithBytes = "application/x-pellmoran-args";

TEST(DecodeCallBody, ByteValuesLandAtTheirPlacesAsBinary) {
  // Five values that include 0 and 255, so the copy must be byte for byte.
  const Bytes data{0, 1, 2, 254, 255};
  // Each "bytes" entry pairs a JSON Pointer into args with a length. The entries take the trailing
  // parts in order: 5 bytes for "/data", none for "/clientConfig/data", and 2 for "/a~1b~0/1". In
  // that last pointer "~1" reads as '/' and "~0" as '~', so it names element 1 of the key "a/b~".
  // Each named place holds null and is replaced by a binary value.
  const auto body = with_bytes(
      R"({"args":{"path":"/tmp/a b","data":null,"clientConfig":{"url":"u","data":null},"a/b~":[1,null]},)"
      R"("bytes":[["/data",5],["/clientConfig/data",0],["/a~1b~0/1",2]]})",
      {data, {}, {9, 8}});
  // The same body goes through both overloads. The byte-vector overload gets the exact media type.
  // The reader overload gets it in mixed case with a parameter, fed in pieces.
  for (bool in_pieces : {false, true}) {
    std::variant<shell::InvokeBody, std::string> decoded;
    if (in_pieces) {
      PieceReader reader(body);
      decoded = protocol::decode_call_body("Application/X-Pellmoran-Args; v=1", reader);
    } else {
      decoded = protocol::decode_call_body(kWithBytes, body);
    }
    ASSERT_TRUE(std::holds_alternative<shell::InvokeBody>(decoded)) << std::get<std::string>(decoded);
    const Json& args = std::get<Json>(std::get<shell::InvokeBody>(decoded));
    EXPECT_EQ(args["path"], "/tmp/a b");
    // Even an entry of length 0 makes a binary value, not a null or an empty string.
    ASSERT_TRUE(args["data"].is_binary());
    EXPECT_EQ(static_cast<const Bytes&>(args["data"].get_binary()), data);
    ASSERT_TRUE(args["clientConfig"]["data"].is_binary());
    EXPECT_TRUE(args["clientConfig"]["data"].get_binary().empty());
    EXPECT_EQ(args["clientConfig"]["url"], "u");
    EXPECT_EQ(args["a/b~"][0], 1);
    EXPECT_EQ(static_cast<const Bytes&>(args["a/b~"][1].get_binary()), (Bytes{9, 8}));
  }
  // Arguments without byte values in this form are plain JSON.
  auto none = protocol::decode_call_body(kWithBytes, with_bytes(R"({"args":{"a":1},"bytes":[]})", {}));
  EXPECT_EQ(std::get<Json>(std::get<shell::InvokeBody>(none)), (Json{{"a", 1}}));
}

TEST(DecodeCallBody, MalformedBodiesWithBytesAreRefused) {
  // Every structural fault gets this one message. Only a header that is not JSON at all has its
  // own text.
  const std::string malformed = "the byte arguments of the call are not well formed";
  struct {
    const char* name;
    Bytes body;
    std::string error;
  } cases[] = {
      {"shorter than the length", Bytes{1, 0}, malformed},
      {"header past the end", Bytes{200, 0, 0, 0, '{', '}'}, malformed},
      {"header not JSON", with_bytes("{args", {}), "the arguments of the call are not valid JSON"},
      {"no args", with_bytes(R"({"bytes":[]})", {}), malformed},
      {"args not an object", with_bytes(R"({"args":[null],"bytes":[["/0",1]]})", {{1}}), malformed},
      {"no list", with_bytes(R"({"args":{}})", {}), malformed},
      {"place missing", with_bytes(R"({"args":{},"bytes":[["/data",1]]})", {{1}}), malformed},
      {"place not null", with_bytes(R"({"args":{"data":"x"},"bytes":[["/data",1]]})", {{1}}), malformed},
      {"place named twice", with_bytes(R"({"args":{"data":null},"bytes":[["/data",1],["/data",1]]})", {{1}, {2}}),
       malformed},
      {"the whole arguments", with_bytes(R"({"args":{},"bytes":[["",0]]})", {}), malformed},
      {"not a pointer", with_bytes(R"({"args":{"data":null},"bytes":[["data",1]]})", {{1}}), malformed},
      {"bad escape", with_bytes(R"({"args":{"data":null},"bytes":[["/data~2",1]]})", {{1}}), malformed},
      {"negative length", with_bytes(R"({"args":{"data":null},"bytes":[["/data",-1]]})", {{1}}), malformed},
      {"entry not a pair", with_bytes(R"({"args":{"data":null},"bytes":[["/data"]]})", {{1}}), malformed},
      {"bytes left over", with_bytes(R"({"args":{"data":null},"bytes":[["/data",1]]})", {{1, 2}}), malformed},
      {"bytes missing", with_bytes(R"({"args":{"data":null},"bytes":[["/data",3]]})", {{1, 2}}), malformed},
      {"huge length", with_bytes(R"({"args":{"data":null},"bytes":[["/data",18446744073709551615]]})", {{1}}),
       malformed},
  };
  // ASSERT stops at the first case that decodes, so later cases only run once every earlier one
  // has been refused.
  for (const auto& c : cases) {
    auto decoded = protocol::decode_call_body(kWithBytes, c.body);
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << c.name;
    EXPECT_EQ(std::get<std::string>(decoded), c.error) << c.name;
  }
}

// A body in a file that leaves large byte values where they are.
class SharingReader final : public protocol::BodyReader {
 public:
  explicit SharingReader(const Bytes& body) : size_(body.size()) {
    int fd = memfd_create("protocol-test", MFD_CLOEXEC);
    // write may store fewer bytes than asked, so the loop goes on from where the last call stopped
    // until the whole body is in the file.
    for (std::size_t at = 0; at < body.size();) at += std::size_t(::write(fd, body.data() + at, body.size() - at));
    // adopt is given the descriptor, offset 0 and the body's length; the reader keeps no other
    // handle to the file.
    file_ = shell::SharedBytes::adopt(fd, 0, body.size());
  }
  std::size_t size() const override { return size_; }
  bool read(std::uint8_t* into, std::size_t count) override {
    if (!file_.read(at_, into, count)) return false;
    at_ += count;
    return true;
  }
  // This is the override that the PieceReader lacks. The third argument in the test below only
  // takes effect with a reader that can share.
  std::optional<shell::SharedBytes> share(std::size_t count) override {
    auto run = file_.run(at_, count);
    at_ += count;
    return run;
  }

 private:
  shell::SharedBytes file_;
  std::size_t size_;
  std::size_t at_ = 0;
};

TEST(DecodeCallBody, LargeByteValuesStayInABodyThatCanShareThem) {
  // kSharedFrom bytes long. The header below gives each large value 65536 bytes, and the lengths
  // only add up when that equals kSharedFrom.
  Bytes big(protocol::kSharedFrom, 0);
  // i * 7 truncated to a byte gives varying content, so a wrong offset into the file would show up
  // in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  const auto body = with_bytes(R"({"args":{"small":null,"big":null,"also":null},"bytes":[["/small",2],["/big",65536],["/also",65536]]})",
                               {{5, 6}, big, big});
  SharingReader reader(body);
  std::vector<shell::SharedBytes> shared;
  // With the vector given, each value of at least kSharedFrom bytes is shared instead of copied.
  // The 2-byte value is still copied into the JSON.
  auto decoded = protocol::decode_call_body(kWithBytes, reader, &shared);
  ASSERT_TRUE(std::holds_alternative<shell::InvokeBody>(decoded)) << std::get<std::string>(decoded);
  const Json& args = std::get<Json>(std::get<shell::InvokeBody>(decoded));
  EXPECT_EQ(static_cast<const Bytes&>(args["small"].get_binary()), (Bytes{5, 6}));
  ASSERT_EQ(shared.size(), 2u);
  // A shared value is an empty binary whose subtype is its index into shared. The test checks that
  // the index is in range and that the run's copy equals the original bytes.
  for (const char* name : {"big", "also"}) {
    const auto& binary = args[name].get_binary();
    ASSERT_TRUE(binary.has_subtype()) << name;
    ASSERT_LT(binary.subtype(), shared.size());
    EXPECT_TRUE(binary.empty());
    EXPECT_EQ(shared[binary.subtype()].copy(), big) << name;
  }
  // Each shared value gets its own entry, even when two values hold the same bytes.
  EXPECT_NE(args["big"].get_binary().subtype(), args["also"].get_binary().subtype());

  // Without a place for shared runs, the same body is read out whole.
  SharingReader again(body);
  // The same body is decoded again without the vector. The large value then comes back copied in
  // full inside the JSON.
  auto read_out = protocol::decode_call_body(kWithBytes, again);
  EXPECT_EQ(static_cast<const Bytes&>(std::get<Json>(std::get<shell::InvokeBody>(read_out))["big"].get_binary()), big);
}

TEST(DecodeCallBody, ReadersGiveJsonAndRawBodiesToo) {
  // The reader overload handles the plain forms as well. JSON is parsed, octet-stream is kept as
  // bytes, and an empty JSON body becomes an empty object.
  PieceReader json(Bytes{'{', '"', 'a', '"', ':', '1', '}'});
  EXPECT_EQ(std::get<Json>(std::get<shell::InvokeBody>(protocol::decode_call_body("application/json", json))),
            (Json{{"a", 1}}));
  PieceReader raw(Bytes{0, 255});
  EXPECT_EQ(std::get<Bytes>(std::get<shell::InvokeBody>(protocol::decode_call_body("application/octet-stream", raw))),
            (Bytes{0, 255}));
  PieceReader empty(Bytes{});
  EXPECT_EQ(std::get<Json>(std::get<shell::InvokeBody>(protocol::decode_call_body("application/json", empty))),
            Json::object());
}

// Local means the pellmoran scheme with a host of exactly "localhost". A port-less root and a path
// and query are fine. Longer hosts that start with "localhost", other hosts, another scheme and an
// empty string are not.
TEST(LocalUrl, OnlyTheProgramsOwnOriginIsLocal) {
  struct {
    const char* url;
    bool local;
  } cases[] = {
      {"pellmoran://localhost/", true},
      {"pellmoran://localhost", true},
      {"pellmoran://localhost/ec2/instances?x=1", true},
      {"pellmoran://localhost.evil.example/", false},
      {"pellmoran://localhostx/", false},
      {"pellmoran://other/", false},
      {"https://localhost/", false},
      {"https://console.aws.amazon.com/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::is_local_url(c.url), c.local) << c.url;
}

TEST(WindowUrl, TheIndexPageOpensAsTheRoot) {
  // "index.html" maps to the root whether or not it has a leading slash, and so does the empty
  // string.
  EXPECT_EQ(protocol::window_url("index.html"), "pellmoran://localhost/");
  EXPECT_EQ(protocol::window_url("/index.html"), "pellmoran://localhost/");
  EXPECT_EQ(protocol::window_url(""), "pellmoran://localhost/");
  // Other relative pages are placed under the program's origin.
  EXPECT_EQ(protocol::window_url("settings/about.html"), "pellmoran://localhost/settings/about.html");
  // A full URL of another scheme is passed through unchanged.
  EXPECT_EQ(protocol::window_url("https://example.com/a"), "https://example.com/a");
}

TEST(JsonText, InvalidUtf8NeverThrows) {
  // "\xff\xfe" is not valid UTF-8.
  Json v = {{"s", std::string("ok\xff\xfe")}};
  std::string out;
  EXPECT_NO_THROW(out = protocol::to_json_text(v));
  // Each of the two invalid bytes comes back as U+FFFD (EF BF BD), so the output parses again as
  // JSON.
  EXPECT_EQ(Json::parse(out)["s"], "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(EventScript, CarriesNameAndPayloadAsAsciiJson) {
  auto script = protocol::event_script("auth_progress", Json("Loading profile \xC3\xBC\xE2\x80\xA8 </script>"));
  EXPECT_EQ(script,
            "window.__SHELL_EVENT__&&window.__SHELL_EVENT__(\"auth_progress\","
            "\"Loading profile \\u00fc\\u2028 </script>\");");
  // A name that would break out of the string stays inside it.
  auto odd = protocol::event_script("a\"); alert(1); (\"", nullptr);
  EXPECT_NE(odd.find("\"a\\\"); alert(1); (\\\"\""), std::string::npos);
}

TEST(BridgeScript, PostsToTheReservedPathOfTheOwnOrigin) {
  // The script must hold the base of the command path as a quoted literal, with no unreplaced
  // "@IPC_BASE@" placeholder left in it.
  auto script = protocol::bridge_script();
  EXPECT_NE(script.find("'pellmoran://localhost/__ipc__/'"), std::string::npos);
  EXPECT_EQ(script.find("@IPC_BASE@"), std::string::npos);
}

TEST(NotFound, TextNamesTheCommandAsGiven) {
  // The command name is inserted verbatim. A trailing space survives, giving two spaces before
  // "not found".
  EXPECT_EQ(protocol::not_found_text("getOs"), "Command getOs not found");
  EXPECT_EQ(protocol::not_found_text("get_os "), "Command get_os  not found");
}

}  // namespace
