// The page bridge, put into every page before the page's own scripts.
//
//   window.__SHELL__.invoke(command, args) -> Promise
//     args: a plain object (sent as JSON; undefined or null send {}), or an
//     ArrayBuffer / typed array (sent as a raw byte payload). ArrayBuffers and
//     typed arrays inside the object (`data` of save_file, `clientConfig.data`
//     of plugin:http|fetch) go as bytes beside the JSON, never as numbers
//     (kArgsWithBytesType in webview_protocol.hpp); the native side sees them
//     as binary values at their places.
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
  var utf8 = new TextEncoder();
  var ARGS_WITH_BYTES = '@ARGS_WITH_BYTES@';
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

  function asView(value) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }

  function isPlain(value) {
    var proto = Object.getPrototypeOf(value);
    return proto === Object.prototype || proto === null;
  }

  // Whether byte values stand anywhere in plain objects and arrays of the arguments.
  function holdsBytes(value, depth) {
    if (isBytes(value)) return true;
    if (value === null || typeof value !== 'object' || depth > 32) return false;
    if (Array.isArray(value)) {
      for (var i = 0; i < value.length; i++) {
        var item = value[i];
        if (item !== null && typeof item === 'object' && holdsBytes(item, depth + 1)) return true;
      }
      return false;
    }
    if (!isPlain(value)) return false;
    for (var key in value) {
      if (Object.prototype.hasOwnProperty.call(value, key) && holdsBytes(value[key], depth + 1)) return true;
    }
    return false;
  }

  // A copy of the arguments with null in place of each byte value; the byte
  // values go to `found` as [JSON pointer, Uint8Array].
  function takeBytes(value, pointer, found, depth) {
    if (isBytes(value)) {
      found.push([pointer, asView(value)]);
      return null;
    }
    if (value === null || typeof value !== 'object' || depth > 32) return value;
    if (Array.isArray(value)) {
      return value.map(function (item, i) { return takeBytes(item, pointer + '/' + i, found, depth + 1); });
    }
    if (!isPlain(value)) return value;
    var out = {};
    for (var key in value) {
      if (!Object.prototype.hasOwnProperty.call(value, key)) continue;
      var escaped = key.replace(/~/g, '~0').replace(/\//g, '~1');
      out[key] = takeBytes(value[key], pointer + '/' + escaped, found, depth + 1);
    }
    return out;
  }

  // The pieces of a body of arguments with byte values: the header's length
  // (4 bytes, little-endian) and the header in one piece, then each byte value.
  function piecesWithBytes(args) {
    var found = [];
    var copy = takeBytes(args, '', found, 0);
    var header = utf8.encode(stringify({
      args: copy,
      bytes: found.map(function (entry) { return [entry[0], entry[1].byteLength]; })
    }));
    var head = new Uint8Array(4 + header.length);
    new DataView(head.buffer).setUint32(0, header.length, true);
    head.set(header, 4);
    return [head].concat(found.map(function (entry) { return entry[1]; }));
  }

  function joined(pieces) {
    var total = 0;
    pieces.forEach(function (p) { total += p.byteLength; });
    var out = new Uint8Array(total);
    var at = 0;
    pieces.forEach(function (p) {
      out.set(p, at);
      at += p.byteLength;
    });
    return out;
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var body, type, pieces = null;
      try {
        if (isBytes(args)) {
          body = args;
          type = 'application/octet-stream';
        } else if (args !== null && typeof args === 'object' && holdsBytes(args, 0)) {
          pieces = piecesWithBytes(args);
          type = ARGS_WITH_BYTES;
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
          // The module joins the pieces itself, straight from these buffers.
          if (pieces) body = pieces;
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
      if (pieces) body = joined(pieces);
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
  auto fill = [&script](const std::string& marker, const std::string& value) {
    script.replace(script.find(marker), marker.size(), value);
  };
  fill("@IPC_BASE@", std::string(kOrigin) + std::string(kIpcPrefix));
  fill("@ARGS_WITH_BYTES@", std::string(kArgsWithBytesType));
  return script;
}

}  // namespace shell::protocol
