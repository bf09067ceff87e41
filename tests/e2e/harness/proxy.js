// The routing HTTPS proxy. The program reaches it through HTTPS_PROXY: every
// CONNECT to a known host is answered, the TLS inside the tunnel is terminated
// with a certificate for that host signed by the run's test CA, and each request
// is forwarded over plain HTTP to the emulator or fake that serves the host.
// Unknown hosts are refused at CONNECT. One line per request goes to the log:
// method, host, path (query values that carry credentials are masked), status.
// Headers and bodies are never logged.
//
// Network faults for tests (see faults below and tests/e2e/README.md) are armed
// and cleared through a small administration server of their own.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import tls from 'node:tls';

const MASKED_QUERY_KEYS = new Set(['x-amz-security-token', 'x-amz-signature', 'x-amz-credential', 'signature', 'awsaccesskeyid']);

export function safePath(rawPath) {
  const q = rawPath.indexOf('?');
  if (q < 0) return rawPath;
  const params = rawPath.slice(q + 1).split('&').map((pair) => {
    const eq = pair.indexOf('=');
    const key = eq < 0 ? pair : pair.slice(0, eq);
    let name = key;
    try { name = decodeURIComponent(key); } catch { /* keep as sent */ }
    return MASKED_QUERY_KEYS.has(name.toLowerCase()) ? `${key}=***` : pair;
  });
  return rawPath.slice(0, q) + '?' + params.join('&');
}

function readBody(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => resolve(Buffer.concat(chunks)));
    stream.on('error', reject);
  });
}

// The faults the proxy can play, each for the hosts it names:
//   stall   a CONNECT is accepted and never answered (a proxy that hangs)
//   refuse  the proxy stops listening: every connection to it is refused
//   tls     the TLS inside the tunnel shows a certificate of a CA nobody trusts
//   reset   the request is read, then the connection is reset (the far end died)
//   cut     the answer's head and half its body are sent, then the connection is closed
//   status  the proxy answers { status, headers, body } itself
//   delay   the request is held for `ms` milliseconds (3000 by default), then
//           served as usual (or met by another fault armed for it)
//   edit    the request is served as usual, and its answer is sent with the
//           replacements `replace: [[pattern, replacement], ...]` made in its
//           text (RegExp sources, every match; `$1` and the like as in
//           String.replace): what a service tells at a moment an emulator skips,
//           such as an instance still stopping. Every edit armed for the
//           request applies, in the order they were armed.
// A fault: { kind, host?: exact host, hostPattern?: RegExp source, method?,
// operation?: the X-Amz-Target or Action name, times?: how many matches before it
// disarms itself (default: until cleared) } plus { status, headers, body } for status.
export function createFaults() {
  let armed = [];
  const matches = (f, host, method, operation) =>
    (!f.host || f.host === host) && (!f.hostPattern || new RegExp(f.hostPattern).test(host)) &&
    (!f.method || f.method === method) && (!f.operation || f.operation === operation);
  return {
    list: () => armed.map((f) => ({ ...f })),
    arm(fault) {
      const kinds = ['stall', 'refuse', 'tls', 'reset', 'cut', 'status', 'delay', 'edit'];
      if (!kinds.includes(fault?.kind)) throw new Error(`unknown fault ${JSON.stringify(fault?.kind)}: one of ${kinds.join(', ')}`);
      if (fault.kind === 'edit') {
        if (!Array.isArray(fault.replace) || !fault.replace.every((r) => Array.isArray(r) && r.length === 2 && r.every((x) => typeof x === 'string'))) {
          throw new Error('an edit fault needs replace: [[pattern, replacement], ...]');
        }
        for (const [pattern] of fault.replace) new RegExp(pattern, 'g'); // a bad pattern is refused here, not at the answer
      }
      armed.push({ ...fault });
    },
    clear() { armed = []; },
    // The first armed fault of one of `kinds` for this request (or connection), counted as used.
    take(kinds, host, method = '', operation = '') {
      const f = armed.find((x) => kinds.includes(x.kind) && matches(x, host, method, operation));
      if (!f) return null;
      if (f.times !== undefined && --f.times <= 0) armed = armed.filter((x) => x !== f);
      return f;
    },
    // Every armed fault of `kind` for this request, each counted as used.
    takeAll(kind, host, method = '', operation = '') {
      const found = armed.filter((x) => x.kind === kind && matches(x, host, method, operation));
      for (const f of found) if (f.times !== undefined && --f.times <= 0) armed = armed.filter((x) => x !== f);
      return found;
    },
    has(kind) { return armed.some((x) => x.kind === kind); },
  };
}

// An answer's text with the replacements of the edit faults made in it.
export function editAnswer(raw, edits) {
  let text = raw.toString('utf8');
  for (const f of edits) for (const [pattern, replacement] of f.replace) text = text.replace(new RegExp(pattern, 'g'), replacement);
  return Buffer.from(text, 'utf8');
}

// Resets the raw connection under a request's TLS socket: the client sees the
// connection die, not a closed TLS session.
function resetConnection(socket) {
  const raw = socket?._parent ?? socket;
  if (raw?.resetAndDestroy) raw.resetAndDestroy(); else raw?.destroy();
  if (socket && socket !== raw) socket.destroy();
}

// routes: [{ name, match(host) -> boolean, forward(req) -> { port, path?, headers?, body?, rewriteResponse?, responseHeaders?, via? } }]
// where req = { method, host, path, headers, body }; responseHeaders(headers, upRes) answers the
// headers the client gets (an emulator's gap in them made good); via names the server that
// answered in the log, when it is not the route's own.
export async function startProxy({ certificateFor, untrustedCertificateFor, routes, logFile, port = 0 }) {
  const faults = createFaults();
  const stalled = new Set(); // CONNECTs held by a stall fault
  // Written at once, line by line, so that a test reads what happened so far.
  const log = fs.openSync(logFile, 'a');
  const writeLog = (method, host, path, status, note = '') => {
    fs.writeSync(log, `${new Date().toISOString()} ${method} ${host} ${safePath(path)} ${status}${note ? ' ' + note : ''}\n`);
  };
  // The operation's name only (X-Amz-Target or the query Action), so that a log of
  // POST / lines still says what was asked; nothing else of headers or bodies.
  const operationOf = (headers, body) => {
    const target = String(headers['x-amz-target'] ?? '');
    const m = /^[\w.-]+\.(\w+)$/.exec(target);
    if (m) return m[1];
    if (/x-www-form-urlencoded/.test(headers['content-type'] ?? '')) {
      const a = /(?:^|&)Action=(\w+)(?:&|$)/.exec(body.toString('latin1'));
      if (a) return a[1];
    }
    return '';
  };
  const routeFor = (host) => routes.find((r) => r.match(host));

  const contexts = new Map();
  const contextFor = (host) => {
    let ctx = contexts.get(host);
    if (!ctx) { ctx = tls.createSecureContext(certificateFor(host)); contexts.set(host, ctx); }
    return ctx;
  };

  const inner = https.createServer({
    ...certificateFor('localhost'),
    SNICallback: (servername, cb) => {
      try {
        const host = servername.toLowerCase();
        if (untrustedCertificateFor && faults.take(['tls'], host)) {
          writeLog('TLS', host, '', 0, 'fault tls: a certificate nobody trusts');
          cb(null, tls.createSecureContext(untrustedCertificateFor(host)));
          return;
        }
        cb(null, contextFor(host));
      } catch (e) { cb(e); }
    },
  });

  inner.on('request', async (req, res) => {
    const tunnelHost = req.socket.pellmoranTunnelHost || '';
    const host = (req.headers.host || tunnelHost).replace(/:443$/, '').toLowerCase();
    const route = routeFor(host);
    if (!route || host !== tunnelHost) {
      const why = !route ? `no emulator or fake serves ${host}` : `Host ${host} differs from the tunnel's ${tunnelHost}`;
      res.writeHead(421, { 'content-type': 'text/plain' }).end(`test proxy: ${why}\n`);
      writeLog(req.method, host, req.url, 421, 'refused');
      return;
    }
    let body;
    try { body = await readBody(req); } catch { return; }
    const op = operationOf(req.headers, body);
    const noteFor = (name) => (op ? `${name} ${op}` : name);
    const servedBy = () => fwd.via ?? route.name;
    const late = faults.take(['delay'], host, req.method, op);
    if (late) {
      writeLog(req.method, host, req.url, 0, noteFor(`fault delay ${late.ms ?? 3000} ms`));
      await new Promise((resolve) => setTimeout(resolve, late.ms ?? 3000));
      if (res.destroyed) return;
    }
    const fault = faults.take(['reset', 'status', 'cut'], host, req.method, op);
    const edits = fault ? [] : faults.takeAll('edit', host, req.method, op);
    if (fault?.kind === 'reset') {
      writeLog(req.method, host, req.url, 0, noteFor('fault reset'));
      resetConnection(req.socket);
      return;
    }
    if (fault?.kind === 'status') {
      const text = typeof fault.body === 'string' ? fault.body : JSON.stringify(fault.body ?? {});
      res.writeHead(fault.status ?? 500, { 'content-type': 'text/plain', ...(fault.headers ?? {}), 'content-length': String(Buffer.byteLength(text)) }).end(text);
      writeLog(req.method, host, req.url, fault.status ?? 500, noteFor('fault status'));
      return;
    }
    let fwd;
    try {
      fwd = route.forward({ method: req.method, host, path: req.url, headers: { ...req.headers }, body });
    } catch (e) {
      res.writeHead(500, { 'content-type': 'text/plain' }).end(`test proxy: route ${route.name} failed: ${e.message}\n`);
      writeLog(req.method, host, req.url, 500, `route ${route.name} failed`);
      return;
    }
    if (fwd.answer) {
      res.writeHead(fwd.answer.status, { 'content-type': 'text/plain', ...(fwd.answer.headers ?? {}) }).end(fwd.answer.text);
      writeLog(req.method, host, req.url, fwd.answer.status, `${route.name}: ${fwd.answer.note ?? 'answered by the proxy'}`);
      return;
    }
    const outBody = fwd.body ?? body;
    const headers = { ...(fwd.headers ?? req.headers) };
    delete headers['transfer-encoding'];
    delete headers.expect; // the body is already here: nothing to wait for
    headers['content-length'] = String(outBody.length);
    if (!fwd.keepHost) headers.host = `127.0.0.1:${fwd.port}`;
    headers['x-forwarded-host'] = host;
    headers['x-forwarded-proto'] = 'https';
    const up = http.request({ host: '127.0.0.1', port: fwd.port, method: req.method, path: fwd.path ?? req.url, headers }, (upRes) => {
      const answerHeaders = () => (fwd.responseHeaders ? fwd.responseHeaders({ ...upRes.headers }, upRes) : upRes.headers);
      if (fwd.rewriteResponse || fault?.kind === 'cut' || edits.length) {
        // The whole answer first: rewritten (and edited), then sent whole, or (a
        // cut) its whole head with its length, half of the body, and the connection ends.
        readBody(upRes).then((raw) => {
          const rewritten = fwd.rewriteResponse ? fwd.rewriteResponse(raw, upRes) : raw;
          const out = edits.length ? editAnswer(rewritten, edits) : rewritten;
          const h = { ...answerHeaders() };
          delete h['transfer-encoding'];
          h['content-length'] = String(out.length);
          res.writeHead(upRes.statusCode, upRes.statusMessage, h);
          if (fault?.kind === 'cut') {
            const half = Math.floor(out.length / 2);
            res.write(out.subarray(0, half), () => req.socket.end());
            writeLog(req.method, host, req.url, upRes.statusCode, noteFor(`${servedBy()} fault cut after ${half} of ${out.length} bytes`));
          } else {
            res.end(out);
            writeLog(req.method, host, req.url, upRes.statusCode, noteFor(`${servedBy()}${edits.length ? ' fault edit' : ''}`));
          }
        }, () => res.destroy());
        return;
      }
      res.writeHead(upRes.statusCode, upRes.statusMessage, answerHeaders());
      upRes.pipe(res);
      writeLog(req.method, host, req.url, upRes.statusCode, noteFor(servedBy()));
    });
    up.on('error', (e) => {
      if (!res.headersSent) {
        res.writeHead(502, { 'content-type': 'text/plain' }).end(`test proxy: ${route.name} for ${host} unreachable: ${e.message}\n`);
      } else {
        res.destroy();
      }
      writeLog(req.method, host, req.url, 502, `${servedBy()} unreachable`);
    });
    up.end(outBody);
  });
  inner.on('tlsClientError', () => { /* a client that gave up during the handshake */ });

  const outer = http.createServer((req, res) => {
    // Plain-HTTP proxying is not offered: the program only speaks HTTPS to AWS.
    res.writeHead(403, { 'content-type': 'text/plain' }).end('test proxy: only CONNECT to known HTTPS hosts is served\n');
    let host = '';
    try { host = new URL(req.url).host; } catch { host = req.headers.host || ''; }
    writeLog(req.method, host, req.url, 403, 'refused: not CONNECT');
  });
  outer.on('clientError', (e, socket) => socket.destroy());
  outer.on('connect', (req, socket, head) => {
    // A client may reset a refused or finished tunnel at any time.
    socket.on('error', () => {});
    const [rawHost, rawPort = '443'] = req.url.split(':');
    const host = rawHost.toLowerCase();
    if (rawPort !== '443' || !routeFor(host)) {
      const why = rawPort !== '443' ? `port ${rawPort} is not served` : `no emulator or fake serves ${host}`;
      socket.end(`HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\ntest proxy: ${why}\n`);
      writeLog('CONNECT', req.url, '', 403, 'refused');
      return;
    }
    if (faults.take(['stall'], host)) {
      // Accepted, never answered: held until the fault is cleared.
      stalled.add(socket);
      socket.on('close', () => stalled.delete(socket));
      writeLog('CONNECT', req.url, '', 0, 'fault stall');
      return;
    }
    socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    if (head && head.length) socket.unshift(head);
    socket.pellmoranTunnelHost = host;
    inner.emit('connection', socket);
  });
  // The TLS socket the inner server makes wraps the raw socket; carry the tunnel host over.
  inner.on('secureConnection', (tlsSocket) => {
    tlsSocket.pellmoranTunnelHost = tlsSocket._parent?.pellmoranTunnelHost ?? tlsSocket.servername;
  });

  await new Promise((resolve, reject) => {
    outer.once('error', reject);
    outer.listen(port, '127.0.0.1', resolve);
  });
  const listenPort = outer.address().port;
  const sockets = new Set();
  outer.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });

  // Arming or clearing a fault ends every open connection, so that the client's
  // next request opens a new one and meets the fault (or no longer does); new
  // ticket keys make its TLS handshake a full one (a resumed session would skip
  // the choice of certificate).
  const dropConnections = () => {
    for (const s of sockets) s.destroy();
    inner.setTicketKeys(crypto.randomBytes(48));
  };
  const admin = http.createServer(async (req, res) => {
    try {
      const body = await readBody(req);
      if (req.method === 'POST' && req.url === '/__proxy/faults') {
        const fault = JSON.parse(body.toString('utf8') || '{}');
        faults.arm(fault);
        dropConnections();
        if (fault.kind === 'refuse' && outer.listening) outer.close(); // stops listening at once
        writeLog('FAULT', fault.host ?? fault.hostPattern ?? '*', '', 0, `armed ${fault.kind}`);
      } else if (req.method === 'DELETE' && req.url === '/__proxy/faults') {
        faults.clear();
        for (const s of stalled) s.destroy();
        dropConnections();
        if (!outer.listening) await new Promise((resolve, reject) => { outer.once('error', reject); outer.listen(listenPort, '127.0.0.1', resolve); });
        writeLog('FAULT', '*', '', 0, 'cleared');
      } else if (!(req.method === 'GET' && req.url === '/__proxy/faults')) {
        res.writeHead(404, { 'content-type': 'text/plain' }).end('unknown proxy administration path\n');
        return;
      }
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(faults.list()));
    } catch (e) {
      res.writeHead(400, { 'content-type': 'text/plain' }).end(`${e.message}\n`);
    }
  });
  await new Promise((resolve, reject) => { admin.once('error', reject); admin.listen(0, '127.0.0.1', resolve); });

  return {
    port: listenPort,
    adminPort: admin.address().port,
    close: () => new Promise((resolve) => {
      for (const s of [...sockets, ...stalled]) s.destroy();
      admin.close();
      if (outer.listening) outer.close(() => { fs.closeSync(log); resolve(); });
      else { fs.closeSync(log); resolve(); }
      inner.close();
    }),
  };
}
