import { describe, expect, it } from 'vitest';
import { SERVICE_IDS } from '../services/serviceTable';
import {
  CONSOLE_STATE_KEY,
  REGIONS,
  landingTarget,
  mergeStartup,
  readConsoleState,
  writeConsoleState,
  writeProfileLists,
  type ConsoleState,
  type StartupInput
} from './consoleState';
import { serviceRows } from './serviceList';

const none = { path: null, region: null, profile: null };

function merge(over: Partial<StartupInput>) {
  return mergeStartup({
    saved: null,
    profiles: ['default'],
    initial: none,
    mobile: false,
    narrow: false,
    serviceIds: SERVICE_IDS,
    sideMenuOpen: true,
    ...over
  });
}

describe('start-up merge', () => {
  it('starts a first run on the sign-in screen with default and three stars', () => {
    const r = merge({});
    expect(r).toMatchObject({
      selectedProfile: 'default',
      authType: 'profile',
      region: 'us-east-1',
      starred: ['cloudwatch', 's3', 'dynamodb'],
      profileOrder: ['default'],
      profileVisible: ['default'],
      silentSignIn: false,
      sourceProfile: 'default'
    });
    expect(r.regionOrder).toEqual(REGIONS);
    expect(r.serviceOrder).toEqual(SERVICE_IDS);
  });

  it.each<[string, Partial<StartupInput>, boolean]>([
    ['saved profile default', { saved: { profile: 'default' } }, true],
    ['first profile is not default', { profiles: ['work', 'default'] }, true],
    ['initial profile that does not exist', { initial: { ...none, profile: 'gone' } }, true],
    ['saved mode is not profile', { saved: { profile: 'default', authType: 'assume' } }, false],
    ['no profiles at all', { profiles: [], saved: { profile: 'default' } }, true],
    ['mobile with only default', { mobile: true }, false]
  ])('silent sign-in: %s -> %s', (_, over, silent) => {
    expect(merge(over).silentSignIn).toBe(silent);
  });

  it('drops vanished profiles, appends new ones and keeps them hidden under a saved visibility', () => {
    const r = merge({
      profiles: ['default', 'b', 'new'],
      saved: { profileOrder: ['gone', 'b', 'default'], profileVisible: ['b', 'default'], profile: 'b' }
    });
    expect(r.profileOrder).toEqual(['b', 'default', 'new']);
    expect(r.profileVisible).toEqual(['b', 'default']);
    expect(r.selectedProfile).toBe('b');
  });

  it.each<[string, string[] | undefined, string[]]>([
    ['names of deleted profiles are dropped', ['gone', 'b'], ['b']],
    ['only deleted profiles: every profile shows', ['gone'], ['default', 'b']],
    ['a set emptied on purpose stays empty', [], []],
    ['no saved set: every profile shows', undefined, ['default', 'b']]
  ])('visible profiles at start-up: %s', (_, profileVisible, visible) => {
    const r = merge({ profiles: ['default', 'b'], saved: { profile: 'b', profileOrder: ['b', 'gone'], ...(profileVisible ? { profileVisible } : {}) } });
    expect(r.profileVisible).toEqual(visible);
  });

  it('lets a forked window choose profile, mode, region and service', () => {
    const r = merge({
      profiles: ['default', 'prod'],
      saved: { authType: 'assume', profile: 'default', region: 'eu-west-1' },
      initial: { path: 's3', region: 'xx-test-9', profile: 'prod' }
    });
    expect(r).toMatchObject({ selectedProfile: 'prod', authType: 'profile', region: 'xx-test-9', silentSignIn: true, initialService: 's3' });
    expect(merge({ initial: { path: '', region: '', profile: null }, saved: { region: 'eu-west-1' } })).toMatchObject({
      initialService: null,
      region: 'eu-west-1'
    });
  });

  it('falls back to default when the profile list failed, and to qr on a bare mobile', () => {
    expect(merge({ profiles: null }).profiles).toEqual(['default']);
    expect(merge({ mobile: true, profiles: [] }).authType).toBe('qr');
    expect(merge({ mobile: true, profiles: ['default', 'x'] }).authType).toBe('profile');
  });

  it('merges region and service orders against the known lists', () => {
    const r = merge({ saved: { regionOrder: ['eu-west-1', 'mars-1', 'us-east-1'], serviceOrder: ['s3', 'nope', 'ec2'], regionVisible: ['eu-west-1'] } });
    expect(r.regionOrder.slice(0, 3)).toEqual(['eu-west-1', 'us-east-1', 'us-east-2']);
    expect(r.regionOrder).toHaveLength(18);
    expect(r.serviceOrder.slice(0, 3)).toEqual(['s3', 'ec2', 'cloudwatch']);
    expect(r.serviceOrder).toHaveLength(14);
    expect(r.regionVisible).toEqual(['eu-west-1']);
  });

  it('restores form fields only when not empty, and closes the sidebar on a narrow window', () => {
    const saved = { accountId: '123', roleName: '', sourceProfile: '', saveProfileName: 'x', sideMenuOpen: false, serviceVisible: [] };
    expect(merge({ saved })).toMatchObject({ accountId: '123', roleName: '', sourceProfile: 'default', saveProfileName: 'x', sideMenuOpen: false, starred: [] });
    expect(merge({ saved: { sideMenuOpen: true }, narrow: true }).sideMenuOpen).toBe(false);
    expect(merge({ sideMenuOpen: false }).sideMenuOpen).toBe(false);
  });
});

describe('stored state', () => {
  it.each([
    [null, null],
    ['not json', null],
    ['"text"', null],
    ['[1]', null],
    ['{"profile":"p","profileOrder":"a","authType":"other","sideMenuOpen":"yes","region":"eu-west-1"}', { profile: 'p', region: 'eu-west-1' }]
  ])('reads %s as %j', (raw, expected) => {
    localStorage.clear();
    if (raw !== null) localStorage.setItem(CONSOLE_STATE_KEY, raw);
    expect(readConsoleState(localStorage)).toEqual(expected);
  });

  it('writes every field in its fixed order and nothing secret', () => {
    const state: ConsoleState = {
      sideMenuOpen: true,
      saveProfileName: 'n',
      sourceProfile: 's',
      roleName: 'r',
      accountId: 'a',
      authType: 'manual',
      serviceVisible: ['s3'],
      serviceOrder: ['s3'],
      regionVisible: ['us-east-1'],
      regionOrder: ['us-east-1'],
      profileVisible: ['p'],
      profileOrder: ['p'],
      region: 'us-east-1',
      profile: 'p'
    };
    writeConsoleState(localStorage, { ...state, ...({ secretAccessKey: 'SECRET' } as object) } as ConsoleState);
    const raw = localStorage.getItem(CONSOLE_STATE_KEY) ?? '';
    expect(Object.keys(JSON.parse(raw))).toEqual([
      'profile', 'region', 'profileOrder', 'profileVisible', 'regionOrder', 'regionVisible', 'serviceOrder',
      'serviceVisible', 'authType', 'accountId', 'roleName', 'sourceProfile', 'saveProfileName', 'sideMenuOpen'
    ]);
    expect(raw).not.toContain('SECRET');
    expect(readConsoleState(localStorage)).toEqual(state);
  });
});

describe('profile lists written after a save', () => {
  it('replaces the order and visibility of a stored state and nothing else; without one it writes nothing', () => {
    const storage = window.localStorage;
    storage.clear();
    writeProfileLists(storage, ['a'], ['a']);
    expect(storage.getItem(CONSOLE_STATE_KEY)).toBeNull();
    storage.setItem(CONSOLE_STATE_KEY, JSON.stringify({ profile: 'a', region: 'eu-west-1', profileOrder: ['a'], profileVisible: ['a'], authType: 'profile' }));
    writeProfileLists(storage, ['a', 'typed'], ['a', 'typed']);
    expect(storage.getItem(CONSOLE_STATE_KEY)).toBe(
      JSON.stringify({ profile: 'a', region: 'eu-west-1', profileOrder: ['a', 'typed'], profileVisible: ['a', 'typed'], authType: 'profile' })
    );
  });
});

describe('landing', () => {
  it.each<[string | null, string | null, string[], string | null]>([
    [null, null, ['cloudwatch', 's3'], '/cloudwatch'],
    ['/s3?prefix=logs%2F', null, ['cloudwatch', 's3'], '/s3?prefix=logs%2F'],
    ['/s3/bucket/b/objects?x=1', null, ['s3'], '/s3/bucket/b/objects?x=1'],
    ['/s3?x=1', 's3', ['cloudwatch', 's3'], '/s3'],
    ['/ec2/instances', null, ['cloudwatch', 's3'], '/cloudwatch'],
    ['/', null, ['s3'], '/s3'],
    [null, 'lambda', ['cloudwatch'], '/cloudwatch'],
    [null, 'lambda', ['cloudwatch', 'lambda'], '/lambda'],
    ['/s3', null, [], null]
  ])('last %s, initial %s, starred %j -> %s', (last, initial, starred, target) => {
    expect(landingTarget(last, initial, starred)).toBe(target);
  });
});

describe('service list', () => {
  const labels = (search: string, starred: string[]) =>
    serviceRows(search, starred).map((r) => (r.headingBefore ? '| ' : '') + r.label + (r.starred ? '*' : ''));

  it('puts starred services first, each group by label, with the heading between', () => {
    const rows = labels('', ['s3', 'cloudwatch']);
    expect(rows.slice(0, 4)).toEqual(['CloudWatch*', 'S3*', '| CloudFormation', 'CloudFront']);
    expect(rows).toHaveLength(14);
  });

  it('puts the heading above everything when nothing is starred, and leaves it out while searching', () => {
    expect(labels('', [])[0]).toBe('| CloudFormation');
    expect(labels('CLOUD', ['cloudfront'])).toEqual(['CloudFront*', 'CloudFormation', 'CloudWatch']);
    expect(labels('zzz', [])).toEqual([]);
  });
});
