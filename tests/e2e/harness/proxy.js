// The routing HTTPS proxy. The program reaches it through HTTPS_PROXY: every
// CONNECT to a known host is answered, the TLS inside the tunnel is terminated
// with a certificate for that host signed by the run's test CA, and each request
// is forwarded over plain HTTP to the emulator or fake that serves the host.
// Unknown hosts are refused at CONNECT. One line per request goes to the log:
// method, host, path (query values that carry credentials are masked), status.
// Headers and bodies are never logged.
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

// routes: [{ name, match(host) -> boolean, forward(req) -> { port, path?, headers?, body?, rewriteResponse?, responseHeaders?, via? } }]
// where req = { method, host, path, headers, body }; responseHeaders(headers, upRes) answers the
// headers the client gets (an emulator's gap in them made good); via names the server that
// answered in the log, when it is not the route's own.
export async function startProxy({ certificateFor, routes, logFile, port = 0 }) {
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
      try { cb(null, contextFor(servername.toLowerCase())); } catch (e) { cb(e); }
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
    let fwd;
    try {
      fwd = route.forward({ method: req.method, host, path: req.url, headers: { ...req.headers }, body });
    } catch (e) {
      res.writeHead(500, { 'content-type': 'text/plain' }).end(`test proxy: route ${route.name} failed: ${e.message}\n`);
      writeLog(req.method, host, req.url, 500, `route ${route.name} failed`);
      return;
    }
    if (fwd.answer) {
      res.writeHead(fwd.answer.status, { 'content-type': 'text/plain' }).end(fwd.answer.text);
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
      if (fwd.rewriteResponse) {
        readBody(upRes).then((raw) => {
          const out = fwd.rewriteResponse(raw, upRes);
          const h = { ...answerHeaders() };
          delete h['transfer-encoding'];
          h['content-length'] = String(out.length);
          res.writeHead(upRes.statusCode, upRes.statusMessage, h);
          res.end(out);
          writeLog(req.method, host, req.url, upRes.statusCode, noteFor(servedBy()));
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
  const sockets = new Set();
  outer.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  return {
    port: outer.address().port,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      outer.close(() => { fs.closeSync(log); resolve(); });
      inner.close();
    }),
  };
}
