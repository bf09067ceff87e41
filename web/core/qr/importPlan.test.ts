import { describe, expect, it } from 'vitest';
import type { ProfileRecord } from '../shell/invoke';
import { encodeQrText } from './codec';
import { importNotice, planImport, scannedName } from './importPlan';
import { readScan } from './readScan';

describe('readScan', () => {
  const keys = (accessKeyId: string, secretAccessKey = '', sessionToken = '', region = '') => ({
    kind: 'keys',
    keys: { accessKeyId, secretAccessKey, sessionToken, region }
  });

  it.each([
    ['a list of profiles', encodeQrText([{ profile: 'a', region: 'x' }]), { kind: 'profiles', entries: [{ profile: 'a', region: 'x' }] }],
    ['an empty list', '[]', { kind: 'profiles', entries: [] }],
    [
      'profile-file key names',
      '{"aws_access_key_id":"AK","aws_secret_access_key":"SK","aws_session_token":"TK","region":"eu-west-1"}',
      keys('AK', 'SK', 'TK', 'eu-west-1')
    ],
    ['short key names', '{"access_key_id":"AK","secret_access_key":"SK","session_token":"TK"}', keys('AK', 'SK', 'TK')],
    ['the profile-file name first', '{"aws_access_key_id":"AK1","access_key_id":"AK2"}', keys('AK1')],
    ['the short name when the long one is empty', '{"aws_access_key_id":"","access_key_id":"AK2","aws_session_token":"","session_token":"T2"}', keys('AK2', '', 'T2')],
    ['no session token', '{"access_key_id":"AK","secret_access_key":"SK"}', keys('AK', 'SK')],
    ['a line break in a value it does not use', '{"access_key_id":"AK","output":"a\\nb"}', keys('AK')],
    ['a line break in the secret', '{"access_key_id":"AK","secret_access_key":"S\\nK"}', { kind: 'none' }],
    ['a carriage return in the region', '{"access_key_id":"AK","region":"eu\\r"}', { kind: 'none' }],
    ['a key that is no text', '{"access_key_id":12}', { kind: 'none' }],
    ['an object without keys', '{"region":"eu-west-1"}', { kind: 'none' }],
    ['an empty access key', '{"aws_access_key_id":"","secret_access_key":"SK"}', { kind: 'none' }],
    ['a text', '"hello"', { kind: 'none' }],
    ['null', 'null', { kind: 'none' }]
  ])('reads %s', (_, text, expected) => {
    expect(readScan(text)).toEqual(expected);
  });

  it('throws for what cannot be parsed', () => {
    expect(() => readScan('not json')).toThrow();
  });
});

describe('planImport', () => {
  const existing: ProfileRecord[] = [
    { profile: 'default', aws_access_key_id: 'AKD', aws_secret_access_key: 'SKD', region: 'us-east-1' },
    { profile: 'dev', aws_access_key_id: 'AK1', aws_secret_access_key: 'SK1', mfa_serial: 'arn:m', output: 'json' },
    { profile: 'role', role_arn: 'arn:aws:iam::123456789012:role/R', source_profile: 'dev' }
  ];

  it.each<[string, unknown[], { toSave: number; conflicts: number; already: number }]>([
    ['a new name', [{ profile: 'new', aws_access_key_id: 'X' }], { toSave: 1, conflicts: 0, already: 0 }],
    ['an entry with only its name', [{ profile: 'lonely' }], { toSave: 0, conflicts: 0, already: 0 }],
    ['an empty entry', [{}], { toSave: 0, conflicts: 0, already: 0 }],
    ['a line break in a value', [{ profile: 'x', region: 'a\nb' }], { toSave: 0, conflicts: 0, already: 0 }],
    ['a line break in a key', [{ profile: 'x', 'a\rb': 'v' }], { toSave: 0, conflicts: 0, already: 0 }],
    ['a line break in the name', [{ profile: 'x\n[evil]', region: 'r' }], { toSave: 0, conflicts: 0, already: 0 }],
    ['entries that are no profile objects', [null, 'text', 3, [1, 2], { profile: 'n', region: 7 }], { toSave: 0, conflicts: 0, already: 0 }],
    [
      'an equal profile differing only in keys not compared',
      [{ profile: 'dev', aws_access_key_id: 'AK1', aws_secret_access_key: 'SK1', mfa_serial: 'other', output: 'text' }],
      { toSave: 0, conflicts: 0, already: 1 }
    ],
    ['a key present on one side only', [{ profile: 'dev', aws_access_key_id: 'AK1', aws_secret_access_key: 'SK1', region: 'eu-west-1' }], { toSave: 0, conflicts: 1, already: 0 }],
    ['another secret', [{ profile: 'dev', aws_access_key_id: 'AK1', aws_secret_access_key: 'other' }], { toSave: 0, conflicts: 1, already: 0 }],
    ['another source profile', [{ profile: 'role', role_arn: 'arn:aws:iam::123456789012:role/R', source_profile: 'default' }], { toSave: 0, conflicts: 1, already: 0 }],
    ['an entry without a name, as "default"', [{ aws_access_key_id: 'AKD', aws_secret_access_key: 'SKD', region: 'us-east-1' }], { toSave: 0, conflicts: 0, already: 1 }],
    ['an empty name, as "default"', [{ profile: '', aws_access_key_id: 'other' }], { toSave: 0, conflicts: 1, already: 0 }]
  ])('sorts %s', (_, entries, expected) => {
    const plan = planImport(entries, existing);
    expect({ toSave: plan.toSave.length, conflicts: plan.conflicts.length, already: plan.alreadyImported }).toEqual(expected);
  });

  it('keeps scan order and pairs each conflict with the existing record', () => {
    const a = { profile: 'a', region: 'r' };
    const dev = { profile: 'dev', aws_access_key_id: 'AK2' };
    const b = { profile: 'b', region: 'r' };
    const role = { profile: 'role', role_arn: 'other' };
    const plan = planImport([a, dev, b, role], existing);
    expect(plan.toSave).toEqual([a, b]);
    expect(plan.conflicts).toEqual([
      { scanned: dev, existing: existing[1] },
      { scanned: role, existing: existing[2] }
    ]);
  });

  it('counts everything as new without existing profiles', () => {
    const plan = planImport([{ profile: 'dev', region: 'r' }, { region: 'x', output: 'json' }], []);
    expect(plan.toSave).toHaveLength(2);
  });
});

describe('scannedName', () => {
  it.each([
    ['prod', 'prod'],
    [' prod', 'prod'],
    ['prod\t', 'prod'],
    ['\u00a0prod\u3000', 'prod'],
    ['\u2003prod\u0085', 'prod'],
    ['profile prod', 'prod'],
    ['  profile \u00a0prod ', 'prod'],
    ['profile', 'profile'],
    ['profile   ', 'profile'],
    ['profile\tprod', 'profile\tprod'],
    ['my prod', 'my prod'],
    ['\ufeffprod', '\ufeffprod'],
    ['default ', 'default'],
    ['', 'default'],
    [' \t ', 'default']
  ])('reads %j as %j', (profile, name) => {
    expect(scannedName({ profile })).toBe(name);
  });

  it('reads a missing name as "default"', () => {
    expect(scannedName({ region: 'r' })).toBe('default');
  });
});

describe('planImport with names the files would merge', () => {
  const existing: ProfileRecord[] = [
    { profile: 'prod', aws_access_key_id: 'AKPROD', aws_secret_access_key: 'SKPROD' },
    { profile: 'default', aws_access_key_id: 'AKD', aws_secret_access_key: 'SKD' }
  ];

  it.each([' prod', 'prod\t', '\u00a0prod', 'profile prod', 'profile  prod ', '\u2028prod'])(
    'asks before %j replaces the profile "prod"',
    (profile) => {
      const scanned = { profile, aws_access_key_id: 'AKOTHER', aws_secret_access_key: 'SKOTHER' };
      const plan = planImport([scanned], existing);
      expect(plan.toSave).toEqual([]);
      expect(plan.conflicts).toEqual([{ scanned, existing: existing[0] }]);
    }
  );

  it('asks before "default " replaces "default", and knows an equal one under a blank-padded name', () => {
    const plan = planImport(
      [
        { profile: 'default ', aws_access_key_id: 'AKX' },
        { profile: ' prod ', aws_access_key_id: 'AKPROD', aws_secret_access_key: 'SKPROD' }
      ],
      existing
    );
    expect(plan.conflicts.map((c) => c.existing.profile)).toEqual(['default']);
    expect(plan.alreadyImported).toBe(1);
  });
});

describe('importNotice', () => {
  it.each([
    [0, 0, ''],
    [2, 0, '2 profile(s) already imported'],
    [0, 3, '3 new profile(s) ready'],
    [1, 1, '1 profile(s) already imported, 1 new profile(s) ready']
  ])('%i already imported and %i new: %j', (already, fresh, text) => {
    expect(importNotice(already, fresh)).toBe(text);
  });
});
