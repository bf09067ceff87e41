#pragma once
// The messages of the command bridge's direct line between the page's web
// process and the program (WebKitUserMessage), used when the web-process module
// is installed beside the executable. The page's calls then skip the URI
// scheme, whose responses WebKit hands over in 8 KiB pieces.
//
//   page -> program   kCallMessage   (command s, content type s, frame URI s, body ay)
//                     kCallFdMessage (command s, content type s, frame URI s) and one
//                                    file descriptor (a sealed memfd) holding the body:
//                                    large bodies, which then cross without being
//                                    copied into the message
//   program -> page   the reply, named for what it carries:
//                     kValueReply (JSON text s) | kBytesReply (ay) | kErrorReply (text s)
//
// The module defines window.__SHELL_POST__(command, contentType, body, done) in
// the main frame before any page script; the page bridge takes it for itself.
// `body` is a string (its UTF-8 text), an ArrayBuffer, a typed array, or an
// array of those, whose pieces are joined in order.
// `done(kind, payload)` is called exactly once: kind 0 with the JSON text,
// 1 with an ArrayBuffer, 2 with the error text.
namespace shell::platform::gtk::bridge_messages {

inline constexpr const char* kCallMessage = "pellmoran.call";
inline constexpr const char* kCallType = "(sssay)";
inline constexpr const char* kCallFormat = "(sss@ay)";  // for g_variant_new with a ready body
inline constexpr const char* kCallFdMessage = "pellmoran.call-fd";
inline constexpr const char* kCallFdType = "(sss)";
inline constexpr const char* kValueReply = "pellmoran.value";
inline constexpr const char* kBytesReply = "pellmoran.bytes";
inline constexpr const char* kErrorReply = "pellmoran.error";
inline constexpr const char* kPageFunction = "__SHELL_POST__";
// The folder beside the executable that holds the module, and the module's file.
inline constexpr const char* kModuleFolder = "web-extensions";
inline constexpr const char* kModuleFile = "libpellmoran-bridge.so";

enum class ReplyKind { Value = 0, Bytes = 1, Error = 2 };

}  // namespace shell::platform::gtk::bridge_messages
