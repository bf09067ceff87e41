// The run's services: the test CA, the emulators, and for each lane a moto, a
// fauxqs, a fake AWS and the routing proxy. The runner starts them once for the
// whole suite and writes where they listen into a file that tests read back
// through stack(); with several lanes, each lane has a moto, a fauxqs (S3 and
// SNS), a fake AWS and a proxy of its own, and shares the other emulators.
import fs from 'node:fs';
import path from 'node:path';
import { createCa, createHostCertificates } from './ca.js';
import { startEmulators } from './emulators.js';
import { startMoto } from './moto.js';
import { startProxy } from './proxy.js';
import { buildRoutes } from './routes.js';
import { startFake } from '../fake/server.js';

// `lanes`: how many sets of a moto, a fauxqs, a fake AWS and a proxy to start
// (test files that run at the same time each get one of their own; the other
// emulators are shared). The first lane's file is stack.json, the others' stack-2.json,
// stack-3.json, ... Answers { info, file, moto } of the first lane, `lanes`
// (all of them) and stop().
export async function startStack(outDir, { lanes = 1 } = {}) {
  const stopped = [];
  const stopAll = async () => {
    for (const stop of stopped.reverse()) {
      try { await stop(); } catch (e) { console.error('stopping:', e.message); }
    }
  };
  // moto takes seconds to start: its servers start first and are waited for last.
  fs.mkdirSync(path.join(outDir, 'emulators'), { recursive: true });
  const motos = Array.from({ length: lanes }, (_, i) => startMoto(path.join(outDir, 'emulators', `moto-${i + 1}.log`)));
  for (const m of motos) m.then((moto) => stopped.push(moto.stop), () => {});
  try {
    const ca = createCa(path.join(outDir, 'ca'));
    const emulators = await startEmulators(path.join(outDir, 'emulators'));
    stopped.push(emulators.stop);
    // The first lane has the shared set's fauxqs, every other one its own.
    const fauxqs = await Promise.all(Array.from({ length: lanes - 1 }, (_, i) => startEmulators(path.join(outDir, 'emulators'), ['fauxqs'], { logSuffix: `-${i + 2}` })));
    for (const f of fauxqs) stopped.push(f.stop);
    const certificateFor = createHostCertificates(ca);
    // A second CA that nothing trusts, for the proxy's TLS fault.
    const untrusted = createCa(path.join(outDir, 'untrusted-ca'));
    const untrustedCertificateFor = createHostCertificates(untrusted);
    const all = [];
    for (let lane = 1; lane <= lanes; lane++) {
      const suffix = lane === 1 ? '' : `-${lane}`;
      const moto = await motos[lane - 1];
      const ports = lane === 1 ? emulators.ports : { ...emulators.ports, ...fauxqs[lane - 2].ports };
      const fake = await startFake({ upstreams: { ...ports, moto: moto.port } });
      stopped.push(fake.close);
      const proxyLog = path.join(outDir, `proxy${suffix}.log`);
      const proxy = await startProxy({
        certificateFor,
        untrustedCertificateFor,
        routes: buildRoutes({ emulators: ports, fake, moto }),
        logFile: proxyLog,
      });
      stopped.push(proxy.close);
      const info = {
        outDir,
        proxyUrl: `http://127.0.0.1:${proxy.port}`,
        proxyLog,
        proxyAdminUrl: `http://127.0.0.1:${proxy.adminPort}`,
        caCert: ca.certPath,
        caBundle: ca.bundlePath,
        fakeUrl: `http://127.0.0.1:${fake.port}`,
        emulators: ports,
        motoUrl: moto.url,
      };
      const file = path.join(outDir, `stack${suffix}.json`);
      fs.writeFileSync(file, JSON.stringify(info, null, 2));
      all.push({ info, file, moto });
    }
    return { ...all[0], lanes: all, stop: stopAll };
  } catch (e) {
    await Promise.allSettled(motos);
    await stopAll();
    throw e;
  }
}

// In a test: where the run's services listen, or null when the suite runs without them.
export function stack() {
  const file = process.env.PELLMORAN_E2E_STACK;
  if (!file) return null;
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

export function requireStack() {
  const s = stack();
  if (!s) throw new Error('this test needs the run\'s services: run it through tests/e2e/run.sh');
  return s;
}

// The fake AWS's administration: reset, seed, state and the calls it answered.
export const fakeAdmin = {
  async reset() { await admin('POST', '/__fake/reset'); },
  async seed(data) { await admin('POST', '/__fake/seed', data); },
  async state(service) { return admin('GET', `/__fake/state/${service}`); },
  async calls() { return admin('GET', '/__fake/calls'); },
  // Error answers in the service's own wire format, or a connection that dies
  // before its answer: { service, action?, status, code, message, times? } or
  // { service, action?, die: true, times? }. Cleared by clearFaults() and reset().
  async fault(f) { return admin('POST', '/__fake/faults', f); },
  async clearFaults() { return admin('DELETE', '/__fake/faults'); },
};

// The lane's moto: emptied before each test file that uses it (harness/run.js),
// told what to load (POST /moto-api/config, e.g. { iam: { load_aws_managed_policies: true } }),
// and how a model of its moves between its states (its state manager), e.g.
// transition('cloudfront::distribution', { progression: 'manual', times: 1000 })
// (a distribution stays InProgress through 1000 reads); null: moto's own way
// again. A reset keeps the transitions: a test that sets one sets it back.
export const motoAdmin = {
  async reset() { await admin('POST', '/moto-api/reset', undefined, requireStack().motoUrl); },
  async config(c) { return admin('POST', '/moto-api/config', c, requireStack().motoUrl); },
  async transition(model, transition) {
    const body = transition ? { model_name: model, transition } : { model_name: model };
    await admin('POST', `/moto-api/state-manager/${transition ? 'set' : 'unset'}-transition`, body, requireStack().motoUrl);
  },
};

// The proxy's network faults (harness/proxy.js): arm one, clear them all, list them.
//   await proxyAdmin.fault({ kind: 'reset', host: 'dynamodb.us-east-1.amazonaws.com' });
//   await proxyAdmin.clear();
export const proxyAdmin = {
  async fault(f) { return admin('POST', '/__proxy/faults', f, requireStack().proxyAdminUrl); },
  async clear() { return admin('DELETE', '/__proxy/faults', undefined, requireStack().proxyAdminUrl); },
  async faults() { return admin('GET', '/__proxy/faults', undefined, requireStack().proxyAdminUrl); },
};

async function admin(method, p, body, base = requireStack().fakeUrl) {
  const res = await fetch(base + p, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  if (!res.ok) throw new Error(`${base === requireStack().fakeUrl ? 'fake AWS' : 'administration'} ${method} ${p}: ${res.status} ${await res.text()}`);
  const text = await res.text();
  return text ? JSON.parse(text) : null;
}
