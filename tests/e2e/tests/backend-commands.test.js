// Every backend command through the real page bridge, in a program started with
// a temporary HOME that holds a small AWS folder. No AWS service is asked, on
// moto or the fake: the commands read and write the AWS folder, files and
// processes, and the page does not sign in by itself (the first profile is
// "default"); the MFA profile here is read and written as text, its code never asked.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { BINARY, launchProgram } from '../harness/program.js';
import { placesHoldingSecrets } from '../harness/secrets.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const CREDENTIALS = `[default]
aws_access_key_id = AKIAE2EDEFAULT000001
aws_secret_access_key = e2eDefaultSecretKey
[dev]
aws_access_key_id = AKIAE2EDEV0000000001
aws_secret_access_key = e2eDevSecretKey
[ordered]
v = 1
aws_secret_access_key = e2eOrderedSecretKey
; region = commented
`;
const CONFIG = `[default]
region = us-east-1

[profile dev]
region = eu-west-1
output = json

# a comment, not a header: [profile hidden]
[profile ops]
role_arn = arn:aws:iam::123456789012:role/ops
source_profile = default
mfa_serial = arn:aws:iam::123456789012:mfa/e2e

[profile ordered]
aws_access_key_id = AKIAE2EORDERED000001
region = eu-north-1`;

// Processes running our executable whose environment holds NAME=VALUE.
function instancesWith(name, value) {
  const exe = fs.realpathSync(BINARY);
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== exe) continue;
      const env = Object.fromEntries(fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').filter(Boolean)
        .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
      if (env[name] === value) found.push({ pid: Number(entry), env });
    } catch { /* ended meanwhile, or not ours */ }
  }
  return found;
}

function processState(pid) {
  try { return /\) (\S)/.exec(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'))[1]; } catch { return null; }
}

describe('backend commands through the page bridge', () => {
  let app;
  let stubDir;
  const openerCalls = () => path.join(stubDir, 'calls');

  before(async () => {
    // A stand-in for the desktop's opener, found through PATH before the real one:
    // it records how it was called.
    stubDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-e2e-opener-'));
    fs.writeFileSync(path.join(stubDir, 'xdg-open'), `#!/bin/sh\n{ echo "argc=$#"; for a in "$@"; do echo "arg=$a"; done; } >> "${stubDir}/calls"\n`, { mode: 0o755 });
    app = await launchProgram({
      name: 'backend-commands',
      aws: { config: CONFIG, credentials: CREDENTIALS },
      env: { PATH: `${stubDir}:${process.env.PATH}` },
    });
  });
  after(async () => {
    const leaks = app ? placesHoldingSecrets(app, ['e2eDefaultSecretKey', 'e2eDevSecretKey', 'e2eNewSecretKey']) : [];
    await app?.stop();
    assert.deepEqual(leaks, [], 'no secret key reaches the program\'s output');
    if (stubDir) fs.rmSync(stubDir, { recursive: true, force: true });
  });

  const awsFile = (name) => path.join(app.home, '.aws', name);

  describe('profiles', () => {
    it('list_profiles: the credentials file\'s names, then the config file\'s new ones', async () => {
      assert.deepEqual(await app.invoke('list_profiles', {}), { value: ['default', 'dev', 'ordered', 'ops'] });
    });

    it('get_all_profiles: one record per profile, both files merged, keys in sorted order', async () => {
      const answer = await app.driver.executeAsyncScript(`
        const done = arguments[0];
        window.__SHELL__.invoke('get_all_profiles', {}).then(
          (records) => done(records.map((r) => ({ keys: Object.keys(r), record: r }))),
          (e) => done({ error: String(e) }));`);
      const byName = Object.fromEntries(answer.map((a) => [a.record.profile, a]));
      assert.deepEqual(Object.keys(byName).sort(), ['default', 'dev', 'ops', 'ordered']);
      // keys in byte order, not in the order the two files hold them
      assert.deepEqual(byName.ordered.keys, ['; region', 'aws_access_key_id', 'aws_secret_access_key', 'profile', 'region', 'v']);
      assert.deepEqual(byName.dev.record, {
        aws_access_key_id: 'AKIAE2EDEV0000000001', aws_secret_access_key: 'e2eDevSecretKey', output: 'json', profile: 'dev', region: 'eu-west-1',
      });
      assert.deepEqual(byName.ops.record, {
        mfa_serial: 'arn:aws:iam::123456789012:mfa/e2e', profile: 'ops', role_arn: 'arn:aws:iam::123456789012:role/ops', source_profile: 'default',
      });
      for (const { keys } of answer) assert.deepEqual(keys, [...keys].sort());
    });

    it('save_profile appends a block to each file, and both readers see the new profile', async () => {
      const before = { c: fs.readFileSync(awsFile('config'), 'utf8'), k: fs.readFileSync(awsFile('credentials'), 'utf8') };
      const answer = await app.invoke('save_profile', {
        name: 'e2e-new',
        properties: { region: 'ap-south-1', aws_access_key_id: 'AKIAE2ENEW0000000001', aws_secret_access_key: 'e2eNewSecretKey', output: '', profile: 'ignored' },
      });
      assert.deepEqual(answer, { value: null });
      const config = fs.readFileSync(awsFile('config'), 'utf8');
      const credentials = fs.readFileSync(awsFile('credentials'), 'utf8');
      assert.equal(config, before.c + '\n[profile e2e-new]\nregion = ap-south-1\n');
      assert.ok(credentials.startsWith(before.k + '\n[e2e-new]\n'));
      assert.deepEqual(credentials.slice(before.k.length + '\n[e2e-new]\n'.length).split('\n').filter(Boolean).sort(),
        ['aws_access_key_id = AKIAE2ENEW0000000001', 'aws_secret_access_key = e2eNewSecretKey']);
      assert.deepEqual((await app.invoke('list_profiles', {})).value, ['default', 'dev', 'ordered', 'e2e-new', 'ops']);
      const records = (await app.invoke('get_all_profiles', {})).value;
      assert.deepEqual(records.find((r) => r.profile === 'e2e-new'), {
        aws_access_key_id: 'AKIAE2ENEW0000000001', aws_secret_access_key: 'e2eNewSecretKey', profile: 'e2e-new', region: 'ap-south-1',
      });
    });

    const refusals = [
      { why: 'a line break in a value', args: { name: 'x', properties: { region: 'us-east-1\n[profile evil]' } } },
      { why: 'a carriage return in the name', args: { name: 'x\r', properties: { region: 'us-east-1' } } },
      { why: 'a line break in a key', args: { name: 'x', properties: { 'region\nrole_arn': 'y' } } },
    ];
    for (const c of refusals) {
      it(`save_profile refuses ${c.why} and writes nothing`, async () => {
        const before = [fs.readFileSync(awsFile('config'), 'utf8'), fs.readFileSync(awsFile('credentials'), 'utf8')];
        const answer = await app.invoke('save_profile', c.args);
        assert.equal(answer.errorType, 'string');
        assert.ok(answer.error.length > 0);
        assert.deepEqual([fs.readFileSync(awsFile('config'), 'utf8'), fs.readFileSync(awsFile('credentials'), 'utf8')], before);
      });
    }

    it('save_profile with a non-text property answers the argument error of properties and writes nothing', async () => {
      const before = fs.readFileSync(awsFile('config'), 'utf8');
      const answer = await app.invoke('save_profile', { name: 'n', properties: { region: 5 } });
      assert.ok(answer.error.startsWith('invalid args `properties` for command `save_profile`: '), answer.error);
      assert.equal(fs.readFileSync(awsFile('config'), 'utf8'), before);
    });
  });

  describe('a new instance', () => {
    it('get_initial_state answers null for all three values, in the order path, region, profile', async () => {
      const answer = await app.driver.executeAsyncScript(`
        const done = arguments[0];
        window.__SHELL__.invoke('get_initial_state', {}).then((s) => done({ keys: Object.keys(s), state: s }), (e) => done({ error: String(e) }));`);
      assert.deepEqual(answer, { keys: ['path', 'region', 'profile'], state: { path: null, region: null, profile: null } });
    });

    it('fork_process starts the executable again with the given values in its environment, and leaves no zombie', async () => {
      const marker = `s3-${process.pid}-${Date.now()}`;
      assert.deepEqual(await app.invoke('fork_process', { path: marker, region: '', profile: 'dev' }), { value: null });
      let forked;
      for (let i = 0; i < 100 && !forked; i++) {
        forked = instancesWith('PELLMORAN_INITIAL_PATH', marker)[0];
        if (!forked) await sleep(100);
      }
      assert.ok(forked, 'a second instance is running');
      try {
        assert.equal(forked.env.PELLMORAN_INITIAL_REGION, '');
        assert.equal(forked.env.PELLMORAN_INITIAL_PROFILE, 'dev');
        assert.equal(forked.env.HOME, app.home, 'the environment is inherited');
        assert.equal(fs.readFileSync(`/proc/${forked.pid}/cmdline`, 'latin1').split('\0').filter(Boolean).length, 1, 'no arguments');
      } finally {
        process.kill(forked.pid, 'SIGTERM');
      }
      let state = processState(forked.pid);
      for (let i = 0; i < 50 && state !== null; i++) { await sleep(100); state = processState(forked.pid); }
      assert.equal(state, null, `the ended instance is gone (state ${state})`);
      assert.deepEqual(await app.invoke('get_os', {}), { value: 'linux' }, 'the first instance runs on');
    });

    it('fork_process refuses a value with a NUL character and starts nothing', async () => {
      const marker = `nul-${Date.now()}`;
      assert.deepEqual(await app.invoke('fork_process', { path: marker, region: 'a\u0000b' }), { error: 'nul byte found in provided data', errorType: 'string' });
      await sleep(500);
      assert.deepEqual(instancesWith('PELLMORAN_INITIAL_PATH', marker), []);
    });
  });

  describe('files and folders', () => {
    it('save_file into a missing folder answers the system\'s text and creates nothing', async () => {
      const target = path.join(app.home, 'Downloads', 'a.bin');
      assert.deepEqual(await app.invoke('save_file', { path: target, data: [1] }), { error: 'No such file or directory (os error 2)', errorType: 'string' });
      assert.equal(fs.existsSync(path.join(app.home, 'Downloads')), false);
    });

    it('save_file writes the bytes whole and replaces an existing file; an empty array truncates', async () => {
      const dir = path.join(app.home, 'Downloads');
      fs.mkdirSync(dir);
      const target = path.join(dir, 'e2e report.bin');
      const bytes = Array.from({ length: 70000 }, (_, i) => (i * 7) % 256);
      assert.deepEqual(await app.invoke('save_file', { path: target, data: bytes }), { value: null });
      assert.deepEqual([...fs.readFileSync(target)], bytes);
      assert.deepEqual(await app.invoke('save_file', { path: target, data: [104, 105] }), { value: null });
      assert.equal(fs.readFileSync(target, 'utf8'), 'hi');
      assert.deepEqual(await app.invoke('save_file', { path: target, data: [] }), { value: null });
      assert.equal(fs.statSync(target).size, 0);
    });

    it('save_file refuses a byte outside 0..255 with the argument error of data', async () => {
      const answer = await app.invoke('save_file', { path: path.join(app.home, 'x.bin'), data: [1, 256] });
      assert.ok(answer.error.startsWith('invalid args `data` for command `save_file`: '), answer.error);
      assert.equal(fs.existsSync(path.join(app.home, 'x.bin')), false);
    });

    it('file_exists: a file and a folder are there; an empty path and a dangling link are not', async () => {
      const file = path.join(app.home, 'present.txt');
      fs.writeFileSync(file, 'x');
      const link = path.join(app.home, 'dangling');
      fs.symlinkSync(path.join(app.home, 'gone'), link);
      const cases = [[file, true], [app.home, true], ['', false], [link, false], [path.join(app.home, 'absent'), false]];
      for (const [p, expected] of cases) assert.deepEqual(await app.invoke('file_exists', { path: p }), { value: expected }, p);
    });

    it('open_folder and open_file start the desktop opener with the path as its one argument', async () => {
      const folder = path.join(app.home, 'a folder with "quotes" and blanks');
      assert.deepEqual(await app.invoke('open_folder', { path: folder }), { value: null });
      assert.deepEqual(await app.invoke('open_file', { path: '/tmp/a;b $(x)' }), { value: null });
      const expected = `argc=1\narg=${folder}\nargc=1\narg=/tmp/a;b $(x)\n`;
      let calls = '';
      for (let i = 0; i < 50 && calls !== expected; i++) {
        calls = fs.existsSync(openerCalls()) ? fs.readFileSync(openerCalls(), 'utf8') : '';
        if (calls !== expected) await sleep(100);
      }
      // The two openers run detached, in either order.
      assert.deepEqual(calls.split('argc=').filter(Boolean).sort(), expected.split('argc=').filter(Boolean).sort());
    });
  });
});
