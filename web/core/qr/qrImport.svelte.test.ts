import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InvokeArgs, ProfileRecord } from '../shell/invoke';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { BACK_BUTTON_EVENT } from './backButton';
import { encodeQrText } from './codec';
import type { ScannedKeys } from './importPlan';
import { NOTICE_MS, QrImport, type QrImportHost } from './qrImport.svelte';

const SECRET = 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYSECRET';

const existing: ProfileRecord[] = [
  { profile: 'dev', aws_access_key_id: 'AK1', aws_secret_access_key: 'SK1', region: 'eu-west-1' },
  { profile: 'ops', aws_access_key_id: 'AK2', aws_secret_access_key: 'SK2' },
  { profile: 'qa', aws_access_key_id: 'AK3', aws_secret_access_key: 'SK3' }
];

function makeHost() {
  let mode = $state('qr');
  let os = $state('linux');
  const events: string[] = [];
  const filled: ScannedKeys[] = [];
  const host: QrImportHost = {
    os: () => os,
    mode: () => mode,
    fillKeys: (k) => void filled.push(k),
    selectProfile: (name) => void events.push(`select ${name}`),
    switchMode: (m) => void events.push(`mode ${m}`),
    profilesSaved: () => void events.push('saved')
  };
  return {
    host,
    events,
    filled,
    setMode: (m: string) => (mode = m),
    setOs: (o: string) => (os = o)
  };
}

let shell: FakeShell;
let saved: InvokeArgs[];

beforeEach(() => {
  saved = [];
  shell = installFakeShell({
    get_all_profiles: () => existing,
    save_profile: (args) => {
      saved.push(args);
      return null;
    },
    set_back_button_intercept: () => null,
    'plugin:app|register_listener': () => null,
    'plugin:app|remove_listener': () => null
  });
});

afterEach(() => {
  shell.uninstall();
  vi.useRealTimers();
});

describe('QrImport', () => {
  it('saves new profiles, selects the first and lets the shell reload', async () => {
    const h = makeHost();
    const qr = new QrImport(h.host);
    const a = { profile: 'alpha', aws_access_key_id: 'AKA', aws_secret_access_key: SECRET };
    const b = { profile: 'beta', role_arn: 'arn:aws:iam::123456789012:role/R', source_profile: 'alpha' };
    await qr.onScan(encodeQrText([a, b]));
    expect(saved).toEqual([
      { name: 'alpha', properties: a },
      { name: 'beta', properties: b }
    ]);
    expect(h.events).toEqual(['select alpha', 'saved', 'mode profile']);
    expect(qr.notice).toBe('2 new profile(s) ready');
    expect(qr.profilesToSave).toEqual([]);
  });

  it('asks before a name padded with white space replaces the profile of that name, and saves under the plain name', async () => {
    const h = makeHost();
    const qr = new QrImport(h.host);
    const padded = { profile: '\u00a0dev ', aws_access_key_id: 'OTHER', aws_secret_access_key: SECRET };
    await qr.onScan(encodeQrText([padded]));
    expect(qr.conflictOpen).toBe(true);
    expect(qr.currentConflict?.existing.profile).toBe('dev');
    expect(saved).toEqual([]);

    await qr.resolveConflict(true);
    expect(saved).toEqual([{ name: 'dev', properties: { ...padded, profile: 'dev' } }]);
    expect(h.events).toEqual(['select dev', 'saved', 'mode profile']);
  });

  it('saves an unnamed profile as "default" without selecting it', async () => {
    const h = makeHost();
    const qr = new QrImport(h.host);
    await qr.onScan(JSON.stringify([{ aws_access_key_id: 'AK', aws_secret_access_key: SECRET }]));
    expect(saved.map((s) => s.name)).toEqual(['default']);
    expect(h.events).toEqual(['saved', 'mode profile']);
  });

  it('saves nothing when every profile is already there', async () => {
    const h = makeHost();
    const qr = new QrImport(h.host);
    await qr.onScan(encodeQrText([{ ...existing[0], output: 'json' }]));
    expect(saved).toEqual([]);
    expect(qr.notice).toBe('1 profile(s) already imported');
    expect(h.events).toEqual(['mode profile']);
  });

  it('asks for each conflict in turn and saves the replaced and the new ones at the end', async () => {
    const h = makeHost();
    const qr = new QrImport(h.host);
    const dev = { profile: 'dev', aws_access_key_id: 'NEW1' };
    const ops = { profile: 'ops', aws_access_key_id: 'NEW2' };
    const qa = { profile: 'qa', aws_access_key_id: 'NEW3' };
    const fresh = { profile: 'fresh', region: 'r' };
    await qr.onScan(encodeQrText([dev, fresh, ops, qa]));
    expect(qr.conflictOpen).toBe(true);
    expect(qr.notice).toBe('1 new profile(s) ready');
    expect(qr.conflicts.map((c) => c.existing.profile)).toEqual(['dev', 'ops', 'qa']);
    expect(saved).toEqual([]);

    await qr.resolveConflict(true);
    await qr.resolveConflict(false);
    expect(qr.conflictOpen).toBe(true);
    expect(qr.currentConflict?.scanned).toEqual(qa);
    expect(h.events).toEqual([]);

    await qr.resolveConflict(true);
    expect(qr.conflictOpen).toBe(false);
    expect(saved.map((s) => s.name)).toEqual(['fresh', 'dev', 'qa']);
    expect(h.events).toEqual(['select fresh', 'saved', 'mode profile']);
  });

  it('keeps what waits when the dialog is closed, and brings it back with the next scan', async () => {
    const h = makeHost();
    const qr = new QrImport(h.host);
    await qr.onScan(encodeQrText([{ profile: 'dev', aws_access_key_id: 'X' }, { profile: 'n1', region: 'r' }]));
    qr.conflictOpen = false;
    await qr.onScan(encodeQrText([{ profile: 'n2', region: 'r' }]));
    expect(saved).toEqual([]);
    expect(qr.conflictOpen).toBe(true);
    await qr.resolveConflict(false);
    expect(saved.map((s) => s.name)).toEqual(['n1', 'n2']);
  });

  it('counts every profile as new when the existing ones cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.on('get_all_profiles', () => {
      throw 'Could not find home directory';
    });
    const h = makeHost();
    const qr = new QrImport(h.host);
    await qr.onScan(encodeQrText([existing[0]]));
    expect(saved.map((s) => s.name)).toEqual(['dev']);
    expect(error).toHaveBeenCalledWith('Failed to fetch existing profiles', 'Could not find home directory');
  });

  it('saves nothing while the look-alike table cannot be loaded, and loads it again at the next scan', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.resetModules();
    vi.doMock('./confusables', () => {
      throw new Error('the table is gone');
    });
    try {
      const { QrImport: Fresh } = await import('./qrImport.svelte');
      const qr = new Fresh(makeHost().host);
      const text = encodeQrText([{ profile: 'alpha', aws_access_key_id: 'AKA' }]);
      await qr.onScan(text);
      expect(saved).toEqual([]);
      expect(qr.notice).toBe('');
      expect(error).toHaveBeenCalledWith('Failed to load the look-alike table', expect.any(String));
      vi.doUnmock('./confusables');
      await qr.onScan(text);
      expect(saved.map((s) => s.name)).toEqual(['alpha']);
    } finally {
      vi.doUnmock('./confusables');
      vi.resetModules();
    }
  });

  it('finishes when one save fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.on('save_profile', (args) => {
      if (args.name === 'bad') throw 'Permission denied (os error 13)';
      saved.push(args);
      return null;
    });
    const h = makeHost();
    const qr = new QrImport(h.host);
    await qr.onScan(encodeQrText([{ profile: 'bad', region: 'r' }, { profile: 'good', region: 'r' }]));
    expect(saved.map((s) => s.name)).toEqual(['good']);
    expect(h.events).toEqual(['select bad', 'saved', 'mode profile']);
    expect(error).toHaveBeenCalledWith('Failed to save profile', 'bad', 'Permission denied (os error 13)');
  });

  it('fills the API Keys form from a bare set of keys', async () => {
    const h = makeHost();
    const qr = new QrImport(h.host);
    await qr.onScan(JSON.stringify({ access_key_id: 'AK', secret_access_key: SECRET, session_token: 'TOK' }));
    expect(h.filled).toEqual([{ accessKeyId: 'AK', secretAccessKey: SECRET, sessionToken: 'TOK', region: '' }]);
    expect(h.events).toEqual(['mode manual']);
    expect(shell.calls).toEqual([]);
  });

  it.each([
    ['invalid JSON with a secret in it', `{"aws_secret_access_key":"${SECRET}"`],
    ['a zlib stream behind the prefix', 'zlib:eJyLjgUAARUAuQ=='],
    ['bad base64', 'zlib:%%%']
  ])('only logs %s, without the text', async (_, text) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const h = makeHost();
    const qr = new QrImport(h.host);
    qr.openScanner();
    await qr.onScan(text);
    expect(qr.scanning).toBe(false);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0][0]).toBe('Failed to parse QR code');
    expect(JSON.stringify(error.mock.calls)).not.toContain(SECRET);
    expect(h.events).toEqual([]);
    expect(shell.calls).toEqual([]);
  });

  it('clears the notice five seconds after the last finish', async () => {
    vi.useFakeTimers();
    const h = makeHost();
    const qr = new QrImport(h.host);
    await qr.onScan(encodeQrText([{ profile: 'n1', region: 'r' }]));
    vi.advanceTimersByTime(NOTICE_MS - 1000);
    await qr.onScan(encodeQrText([existing[1]]));
    vi.advanceTimersByTime(NOTICE_MS - 1000);
    expect(qr.notice).toBe('1 profile(s) already imported');
    vi.advanceTimersByTime(1000);
    expect(qr.notice).toBe('');
  });
});

describe('QrImport.attach', () => {
  function attached(os: string) {
    const h = makeHost();
    h.setOs(os);
    const qr = new QrImport(h.host);
    const stop = $effect.root(() => qr.attach());
    flushSync();
    return { h, qr, stop };
  }

  it('closes the scanner on a change of mode', () => {
    const { h, qr, stop } = attached('linux');
    qr.openScanner();
    flushSync();
    h.setMode('manual');
    flushSync();
    expect(qr.scanning).toBe(false);
    stop();
  });

  it('on Android takes the back button while the scanner is open, which closes it', () => {
    const { qr, stop } = attached('android');
    qr.openScanner();
    flushSync();
    expect(shell.callsOf('plugin:app|register_listener')).toHaveLength(1);
    shell.emit(BACK_BUTTON_EVENT, null);
    flushSync();
    expect(qr.scanning).toBe(false);
    expect(shell.callsOf('set_back_button_intercept')).toEqual([{ enabled: false }, { enabled: true }, { enabled: false }]);
    expect(shell.callsOf('plugin:app|remove_listener')).toHaveLength(1);
    shell.emit(BACK_BUTTON_EVENT, null);
    stop();
  });

  it('elsewhere only listens for the back button', () => {
    const { qr, stop } = attached('linux');
    qr.openScanner();
    flushSync();
    shell.emit(BACK_BUTTON_EVENT, null);
    flushSync();
    expect(qr.scanning).toBe(false);
    expect(shell.callsOf('set_back_button_intercept')).toEqual([]);
    stop();
  });
});
