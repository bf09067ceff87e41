// A fake AWS for what no emulator here serves, or serves short. It speaks each
// service's wire protocol as the AWS SDK v3 clients use it, keeps its state in
// memory and answers AWS error bodies. Services are plain modules (services/):
// host patterns, protocol, actions (and REST routes), initial state, seeding.
// A service moto serves (`moto: true`) keeps only the actions moto lacks or
// answers short (`claims()` may take only some calls); the proxy sends its
// other calls to the lane's moto (wants()) and the fake records them (record());
// an armed fault of such a service is answered here, in its own format.
//
// Administration (plain HTTP on loopback; the proxy forwards AWS host names only):
//   POST /__fake/reset, POST /__fake/seed {svc: data}, GET /__fake/state/<service>,
//   GET /__fake/calls (service, action, status, error code),
//   POST /__fake/faults {service, action?, status, code, message | die: true | answer: {...}, times?},
//   DELETE /__fake/faults (reset clears them too). See tests/e2e/README.md.
import crypto from 'node:crypto';
import http from 'node:http';
import {
  AwsError, parseQueryParams, queryAnswer, queryError, ec2Answer, ec2Error,
  exchange, jsonAnswer, jsonError, restXmlError, toJsonText,
} from './protocols.js';
import { services as defaultServices } from './services/index.js';
import { registerSecrets, secretsIn } from '../harness/secrets.js';

export const ACCOUNT_ID = '123456789012';

// "AWS4-HMAC-SHA256 Credential=AKID/20240101/us-east-1/sts/aws4_request, ..."
export function credentialScope(headers, query) {
  const auth = headers.authorization || '';
  const m = /Credential=([^/]+)\/\d{8}\/([^/]+)\/([^/]+)\//.exec(auth)
    || /^([^/]+)\/\d{8}\/([^/]+)\/([^/]+)\//.exec(query?.get('X-Amz-Credential') || '');
  return m ? { accessKeyId: m[1], region: m[2], signingName: m[3] } : { accessKeyId: undefined, region: undefined, signingName: undefined };
}

function matchRoute(routes, method, pathname) {
  for (const r of routes ?? []) {
    if (r.method !== method) continue;
    const names = [];
    const re = new RegExp('^' + r.path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/:(\w+)\\\+/g, (_, n) => { names.push(n); return '(.+)'; }).replace(/:(\w+)/g, (_, n) => { names.push(n); return '([^/]+)'; }) + '/?$');
    const m = re.exec(pathname);
    if (m) return { route: r, params: Object.fromEntries(names.map((n, i) => [n, decodeURIComponent(m[i + 1])])) };
  }
  return null;
}

function tryJson(body) {
  try { return JSON.parse(Buffer.isBuffer(body) ? body.toString('utf8') : String(body ?? '')); } catch { return null; }
}

function deepMerge(target, source) {
  for (const [k, v] of Object.entries(source ?? {})) {
    if (v && typeof v === 'object' && !Array.isArray(v) && !(v instanceof Date) && target[k] && typeof target[k] === 'object' && !Array.isArray(target[k])) {
      deepMerge(target[k], v);
    } else {
      target[k] = v;
    }
  }
  return target;
}

// upstreams: where the emulators listen ({ name: port }; `moto` is the lane's
// moto), for services that complete an emulator.
export function createFake({ services = defaultServices, upstreams = {} } = {}) {
  const states = new Map();
  const calls = [];
  let faults = [];
  const faultFor = (service, action) => faults.find((x) => x.service === service && (!x.action || x.action === action));
  // The first fault for this service and action, counted as used.
  const takeFault = (service, action) => {
    const f = faultFor(service, action);
    if (f && f.times !== undefined && --f.times <= 0) faults = faults.filter((x) => x !== f);
    return f ?? null;
  };
  const reset = () => {
    calls.length = 0;
    faults = [];
    for (const s of services) states.set(s.name, s.initialState ? s.initialState() : {});
  };
  const seed = (data) => {
    for (const [name, value] of Object.entries(data ?? {})) {
      const svc = services.find((s) => s.name === name);
      if (!svc) throw new Error(`the fake has no service ${name}`);
      const state = states.get(name);
      registerSecrets(secretsIn(value)); // the secret scan of the run looks for them
      if (svc.seed) svc.seed(state, value); else deepMerge(state, value);
    }
  };
  reset();

  const serviceFor = (host, headers) => {
    const candidates = services.filter((s) => s.hosts.some((h) => h.test(host)));
    if (candidates.length <= 1) return candidates[0];
    // Several services on one host (SES classic and v2 share one): pick by target or protocol.
    const target = headers['x-amz-target'] || '';
    return candidates.find((s) => s.targetPrefix && target.startsWith(s.targetPrefix + '.')) ?? candidates[0];
  };

  // The service, action and input of a request ({ method, headers, body, url });
  // a malformed request answers the error it meets as `error`.
  function identify(req, body, url) {
    const host = (req.headers['x-forwarded-host'] || req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
    const svc = serviceFor(host, req.headers);
    const scope = credentialScope(req.headers, url.searchParams);
    const out = { host, svc, scope, action: '-', input: {}, route: undefined };
    if (!svc) return out;
    try {
      if (svc.protocol === 'query' || svc.protocol === 'ec2') {
        const params = new URLSearchParams(req.method === 'GET' ? url.search : body.toString('utf8'));
        out.action = params.get('Action') || '-';
        params.delete('Action');
        params.delete('Version');
        out.input = parseQueryParams(params);
      } else if (svc.protocol === 'json') {
        const target = req.headers['x-amz-target'] || '';
        if (!target.startsWith(svc.targetPrefix + '.')) throw new AwsError('UnknownOperationException', `Unknown target ${target}`);
        out.action = target.slice(svc.targetPrefix.length + 1);
        out.input = body.length ? JSON.parse(body.toString('utf8')) : {};
      } else {
        const found = matchRoute(svc.routes, req.method, url.pathname);
        if (!found) throw new AwsError(svc.protocol === 'rest-xml' ? 'InvalidRequest' : 'UnknownOperationException', `No operation for ${req.method} ${url.pathname}`, { status: 404 });
        out.action = found.route.action;
        let payload = {};
        if (body.length && svc.protocol === 'rest-json' && /json/.test(req.headers['content-type'] || 'json')) payload = JSON.parse(body.toString('utf8'));
        out.input = { ...Object.fromEntries(url.searchParams), ...found.params, ...(svc.protocol === 'rest-json' ? payload : {}), body };
        out.route = found.route;
      }
    } catch (e) {
      out.error = e;
    }
    return out;
  }

  const contextOf = (id, req, url) => ({
    state: states.get(id.svc.name), states, region: id.scope.region ?? 'us-east-1', accessKeyId: id.scope.accessKeyId,
    account: ACCOUNT_ID, host: id.host, headers: req.headers, body: req.body ?? Buffer.alloc(0), requestId: crypto.randomUUID(), method: req.method, url, upstreams, route: id.route,
    // The same request (or one changed by `over`) sent to the lane's moto, for an action that completes it.
    moto: (over = {}) => {
      if (!upstreams.moto) throw new AwsError('InternalFailure', 'fake AWS: no moto to complete', { status: 500, type: 'Receiver' });
      return exchange(upstreams.moto, { method: req.method, path: url.pathname + url.search, headers: { ...req.headers, host: id.host }, body: req.body ?? Buffer.alloc(0), ...over });
    },
  });

  // Whether the fake answers this request itself: every call of its own
  // services; of a service moto serves, the calls with an armed fault and those
  // its actions claim.
  function wants({ method, path, headers, body }) {
    const url = new URL(path, 'http://fake.invalid');
    const id = identify({ method, headers }, body, url);
    if (!id.svc) return false;
    if (!id.svc.moto || id.error) return !id.svc.moto;
    if (faultFor(id.svc.name, id.action)) return true;
    const fn = id.svc.actions?.[id.action];
    if (!fn) return false;
    return id.svc.claims ? Boolean(id.svc.claims(id.action, id.input, contextOf(id, { method, headers, body }, url))) : true;
  }

  // A call that moto answered, named as the fake names its own.
  function record({ method, path, headers, body }, status, errorCode) {
    const url = new URL(path, 'http://fake.invalid');
    const id = identify({ method, headers }, body, url);
    calls.push({ service: id.svc?.name ?? null, action: id.action, status, ...(errorCode ? { errorCode } : {}) });
  }

  async function handleAws(req, body, url) {
    req.body = body;
    const id = identify(req, body, url);
    const { svc } = id;
    if (!svc) return { svc: null, action: '-', res: { status: 404, headers: { 'content-type': 'text/plain' }, body: `fake AWS: no service for host ${id.host}\n` } };
    const ctx = contextOf(id, req, url);
    const { requestId } = ctx;
    const { action, input } = id;
    try {
      if (id.error) throw id.error;
      const fault = takeFault(svc.name, action);
      if (fault?.die) return { svc, action, die: true, res: { status: 0, headers: {}, body: '' } };
      if (fault && !fault.answer) throw new AwsError(fault.code ?? 'InternalFailure', fault.message ?? 'fake AWS: a fault of the test', { status: fault.status ?? 500, type: (fault.status ?? 500) >= 500 ? 'Receiver' : 'Sender' });
      const fn = fault ? () => fault.answer : svc.actions[action];
      if (!fn) {
        const code = svc.protocol === 'json' || svc.protocol === 'rest-json' ? 'UnknownOperationException' : 'InvalidAction';
        throw new AwsError(code, `The action ${action} is not valid for this web service.`);
      }
      // What the page gives the fake and what the fake hands out (keys, tokens,
      // private keys, secret values) are secrets of the run for its secret scan.
      registerSecrets(secretsIn(input));
      const output = await fn(input, ctx);
      registerSecrets(secretsIn(output?.__response ? tryJson(output.__response.body) : output));
      if (output && output.__response) return { svc, action, res: output.__response };
      switch (svc.protocol) {
        case 'query': return { svc, action, res: queryAnswer(action, svc.xmlns, output, requestId) };
        case 'ec2': return { svc, action, res: ec2Answer(action, svc.xmlns, output, requestId) };
        case 'json': return { svc, action, res: jsonAnswer(svc.jsonVersion ?? '1.0', output) };
        case 'rest-json': return { svc, action, res: { status: ctx.route.status ?? 200, headers: { 'content-type': 'application/json' }, body: toJsonText(output ?? {}) } };
        default: return { svc, action, res: { status: ctx.route.status ?? 200, headers: { 'content-type': 'text/xml' }, body: String(output ?? '') } };
      }
    } catch (e) {
      const err = e instanceof AwsError ? e
        : e instanceof SyntaxError ? new AwsError('SerializationException', 'The request body is not valid JSON.')
        : new AwsError('InternalFailure', `fake AWS: ${e.message}`, { status: 500, type: 'Receiver' });
      if (!(e instanceof AwsError) && !(e instanceof SyntaxError)) console.error(`fake AWS: ${svc.name}.${action} failed:`, e);
      const res = svc.protocol === 'query' ? queryError(err, svc.xmlns, requestId)
        : svc.protocol === 'ec2' ? ec2Error(err, requestId)
        : svc.protocol === 'rest-xml' ? restXmlError(err, requestId)
        : jsonError(err, svc);
      return { svc, action, res, errorCode: err.code };
    }
  }

  async function handler(req, res) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = Buffer.concat(chunks);
    const url = new URL(req.url, 'http://fake.invalid');
    if (url.pathname.startsWith('/__fake/') && !req.headers['x-forwarded-host']) {
      try {
        let out = { ok: true };
        if (req.method === 'POST' && url.pathname === '/__fake/reset') reset();
        else if (req.method === 'POST' && url.pathname === '/__fake/seed') seed(JSON.parse(body.toString('utf8') || '{}'));
        else if (req.method === 'GET' && url.pathname.startsWith('/__fake/state/')) out = states.get(url.pathname.slice('/__fake/state/'.length)) ?? null;
        else if (req.method === 'GET' && url.pathname === '/__fake/calls') out = calls;
        else if (req.method === 'POST' && url.pathname === '/__fake/faults') { faults.push(JSON.parse(body.toString('utf8') || '{}')); out = faults; }
        else if (req.method === 'DELETE' && url.pathname === '/__fake/faults') { faults = []; out = faults; }
        else { res.writeHead(404).end('unknown admin path\n'); return; }
        res.writeHead(200, { 'content-type': 'application/json' }).end(toJsonText(out));
      } catch (e) {
        res.writeHead(400, { 'content-type': 'text/plain' }).end(`${e.message}\n`);
      }
      return;
    }
    const { svc, action, res: answer, errorCode, die } = await handleAws(req, body, url);
    if (die) {
      calls.push({ service: svc.name, action, status: 0, fault: 'die' });
      req.socket.destroy();
      return;
    }
    calls.push({ service: svc?.name ?? null, action, status: answer.status, ...(errorCode ? { errorCode } : {}) });
    const headers = { 'x-amzn-requestid': crypto.randomUUID(), ...answer.headers };
    const out = Buffer.isBuffer(answer.body) ? answer.body : Buffer.from(answer.body ?? '', 'utf8');
    headers['content-length'] = String(out.length);
    res.writeHead(answer.status, headers);
    res.end(req.method === 'HEAD' ? undefined : out);
  }

  return { handler, reset, seed, states, calls, services, wants, record };
}

export async function startFake({ port = 0, services, upstreams } = {}) {
  const fake = createFake({ services, upstreams });
  const server = http.createServer((req, res) => {
    fake.handler(req, res).catch((e) => {
      console.error('fake AWS:', e);
      if (!res.headersSent) res.writeHead(500).end();
    });
  });
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(port, '127.0.0.1', resolve); });
  return {
    ...fake,
    port: server.address().port,
    hosts: fake.services.flatMap((s) => s.hosts),
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}
