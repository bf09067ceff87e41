import { describe, expect, it } from 'vitest';
import type { ProfileRecord } from '../shell/invoke';
import { exportableProfiles, exportPayload, failureText, sortByProfileOrder } from './exportPlan';

const rec = (profile: string, extra: Record<string, string> = {}): ProfileRecord => ({ profile, ...extra });

describe('sortByProfileOrder', () => {
  it('follows the order, puts unordered profiles last and breaks ties by name', () => {
    const records = [rec('zeta'), rec('beta'), rec('prod'), rec('alpha'), rec('dev')];
    const sorted = sortByProfileOrder(records, ['prod', 'dev']);
    expect(sorted.map((r) => r.profile)).toEqual(['prod', 'dev', 'alpha', 'beta', 'zeta']);
  });
});

describe('exportableProfiles', () => {
  it('keeps visible profiles in loaded order', () => {
    const records = [rec('b'), rec('a'), rec('c')];
    expect(exportableProfiles(records, ['c', 'b']).map((r) => r.profile)).toEqual(['b', 'c']);
  });
});

describe('exportPayload', () => {
  const base = rec('base', { aws_access_key_id: 'AK' });
  const role = rec('role', { role_arn: 'arn:aws:iam::123456789012:role/R', source_profile: 'base' });
  const orphan = rec('orphan', { role_arn: 'arn', source_profile: 'missing' });
  const halfRole = rec('half', { role_arn: 'arn' });
  const records = [role, base, orphan, halfRole];

  it.each<[string, ProfileRecord, boolean, string[]]>([
    ['a role profile alone when the flag is off', role, false, ['role']],
    ['a role profile and its source when the flag is on', role, true, ['role', 'base']],
    ['only the profile when the source is not loaded', orphan, true, ['orphan']],
    ['only the profile without a source profile key', halfRole, true, ['half']],
    ['a key profile alone', base, true, ['base']]
  ])('carries %s', (_, profile, flag, names) => {
    expect(exportPayload(profile, flag, records).map((r) => r.profile)).toEqual(names);
  });
});

describe('failureText', () => {
  it.each([
    ['a text', 'Could not find home directory', 'Could not find home directory'],
    ['an error', new Error('The amount of data is too big to be stored in a QR Code'), 'The amount of data is too big to be stored in a QR Code'],
    ['an error without a message', new Error(''), 'fallback'],
    ['anything else', { code: 1 }, 'fallback']
  ])('of %s', (_, e, text) => {
    expect(failureText(e, 'fallback')).toBe(text);
  });
});
