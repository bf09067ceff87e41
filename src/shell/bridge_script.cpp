// The page bridge, put into every page before the page's own scripts.
//
//   window.__SHELL__.invoke(command, args) -> Promise
//     args: a plain object (sent as JSON; undefined or null send {}), or an
//     ArrayBuffer / typed array (sent as a raw byte payload).
//     Resolves with the JSON answer, or with an ArrayBuffer for a byte answer;
//     rejects with the error text as a plain string.
//   window.__SHELL__.listen(event, handler) -> unlisten()
//     handler receives the payload of every event of that name.
//
// A call is a POST to pellmoran://localhost/__ipc__/<encodeURIComponent(command)>;
// the answer's status and content type say what it is: 200 application/json,
// 200 application/octet-stream, or an error status with the UTF-8 error text.
// Where the platform gives the page a direct line to the program,
// window.__SHELL_POST__(command, contentType, body, done) (defined before this
// script runs), calls take it instead, with the same answers: `done(kind, value)`
// once, kind 0 with the JSON text, 1 with an ArrayBuffer, 2 with the error text.
// The bridge keeps the function to itself and removes it from the window.
// Events arrive through window.__SHELL_EVENT__(event, payload), which the
// native side evaluates in the page.
#include <string>

#include "shell/webview_protocol.hpp"

namespace shell::protocol {
namespace {

constexpr const char* kBridge = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  var IPC_BASE = '@IPC_BASE@';
  var nativeFetch = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var post = typeof window.__SHELL_POST__ === 'function' ? window.__SHELL_POST__ : null;
  try {
    delete window.__SHELL_POST__;
  } catch (e) {
    post = null;
  }

  function text(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var body, type;
      try {
        if (isBytes(args)) {
          body = args;
          type = 'application/octet-stream';
        } else {
          body = stringify(args === undefined || args === null ? {} : args);
          if (body === undefined) body = '{}';
          type = 'application/json';
        }
      } catch (e) {
        reject(text(e));
        return;
      }
      if (post) {
        try {
          if (ArrayBuffer.isView(body) && !(body instanceof Uint8Array)) {
            body = new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
          }
          post(String(command), type, body, function (kind, value) {
            if (kind === 1) {
              resolve(value);
            } else if (kind === 2) {
              reject(String(value));
            } else {
              try {
                resolve(parse(value));
              } catch (e) {
                reject(text(e));
              }
            }
          });
        } catch (e) {
          reject(text(e));
        }
        return;
      }
      nativeFetch(IPC_BASE + encode(String(command)), {
        method: 'POST',
        body: body,
        headers: { 'Content-Type': type },
        cache: 'no-store'
      }).then(function (response) {
        var kind = (response.headers.get('Content-Type') || '').toLowerCase();
        if (!response.ok) {
          return response.text().then(reject, function (e) { reject(text(e)); });
        }
        if (kind.indexOf('application/octet-stream') === 0) {
          return response.arrayBuffer().then(resolve, function (e) { reject(text(e)); });
        }
        return response.text().then(function (json) {
          try {
            resolve(parse(json));
          } catch (e) {
            reject(text(e));
          }
        }, function (e) { reject(text(e)); });
      }, function (e) {
        reject(text(e));
      });
    });
  }

  var listeners = new Map();

  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('listen: the handler must be a function');
    var name = String(event);
    var set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    var entry = { handler: handler };
    set.add(entry);
    return function unlisten() {
      set.delete(entry);
      if (set.size === 0 && listeners.get(name) === set) listeners.delete(name);
    };
  }

  function deliver(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry.handler(payload);
      } catch (e) {
        console.error(e);
      }
    });
  }

  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, enumerable: false, configurable: false
  });
  Object.defineProperty(window, '__SHELL_EVENT__', {
    value: deliver, writable: false, enumerable: false, configurable: false
  });
})();
)JS";

}  // namespace

std::string bridge_script() {
  std::string script(kBridge);
  const std::string marker = "@IPC_BASE@";
  const std::string base = std::string(kOrigin) + std::string(kIpcPrefix);
  script.replace(script.find(marker), marker.size(), base);
  return script;
}

}  // namespace shell::protocol
