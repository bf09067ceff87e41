import { IAMClient, PutRolePolicyCommand, UpdateAssumeRolePolicyCommand } from '@aws-sdk/client-iam';
import { mockClient } from 'aws-sdk-client-mock';
import { layoutJson } from '$lib/format/jsonLayout';
import { beforeEach, describe, expect, it } from 'vitest';
import { namedParam } from '$lib/links/names';
import { checkJson, decodeDocument, groupHref, inSequence, policyCrumb, policyHref, putInlinePolicy, roleHref, sessionHours, step, updateTrustPolicy, userHref } from './iam';

const iamMock = mockClient(IAMClient);
const iam = new IAMClient({ region: 'us-east-1', credentials: { accessKeyId: 'AKIAUNITTEST0000000', secretAccessKey: 'unit-test-secret' } });

beforeEach(() => iamMock.reset());

const trust = { Version: '2012-10-17', Statement: [{ Effect: 'Allow', Principal: { Service: 'lambda.amazonaws.com' }, Action: 'sts:AssumeRole' }] };

describe('policy documents', () => {
  it.each([
    ['an encoded JSON document', encodeURIComponent(JSON.stringify(trust)), JSON.stringify(trust, null, 4)],
    ['a document that came unencoded', JSON.stringify(trust), JSON.stringify(trust, null, 4)],
    ['unicode, percent-encoded as UTF-8', encodeURIComponent('{"Sid":"Zugriff für Müller 🚀"}'), '{\n    "Sid": "Zugriff für Müller 🚀"\n}'],
    ['an integer beyond 2^53', encodeURIComponent('{"n":12345678901234567891}'), '{\n    "n": 12345678901234567891\n}'],
    ['a long decimal', encodeURIComponent('{"d":[0.30000000000000000000001]}'), '{\n    "d": [\n        0.30000000000000000000001\n    ]\n}'],
    ['text that is no JSON', encodeURIComponent('not { json'), 'not { json'],
    ['a malformed percent sequence', '%E0%A4%A{"a":1}', '%E0%A4%A{"a":1}'],
    ['nothing', undefined, '']
  ])('shows %s decoded, JSON indented by 4 spaces', (_name, encoded, shown) => {
    expect(decodeDocument(encoded)).toBe(shown);
  });

  it.each([
    ['a plain document', JSON.stringify(trust)],
    ['unicode', '{"Sid":"ünïcødé ✓"}'],
    ['big numbers and long decimals', '{"Condition":{"NumericEquals":{"x":123456789012345678901234}},"d":1.10000000000000000001}'],
    ['escapes', '{"Resource":"arn:aws:s3:::a\\/b\\u00e9"}']
  ])('sends %s back unchanged when it is saved without edits', async (_name, stored) => {
    iamMock.on(UpdateAssumeRolePolicyCommand).resolves({});
    const shown = decodeDocument(encodeURIComponent(stored));
    await updateTrustPolicy(iam, 'r', shown);
    const sent = iamMock.commandCalls(UpdateAssumeRolePolicyCommand)[0].args[0].input.PolicyDocument ?? '';
    expect(sent).toBe(shown);
    // What arrives is the same document: only the blanks between tokens differ.
    expect(layoutJson(sent, 0)).toBe(stored);
  });

  it('sends the edited text exactly as typed', async () => {
    iamMock.on(PutRolePolicyCommand).resolves({});
    const typed = '{ "Version" : "2012-10-17",\n\t"Statement": [] }';
    await putInlinePolicy(iam, 'Role', 'app', 'ReadLogs', typed);
    expect(iamMock.commandCalls(PutRolePolicyCommand)[0].args[0].input).toEqual({ RoleName: 'app', PolicyName: 'ReadLogs', PolicyDocument: typed });
  });

  it.each(['{"Version": "2012-10-17",}', '', '{Statement: []}'])('refuses %j before anything is sent', async (text) => {
    expect(() => checkJson(text)).toThrow(/^Invalid JSON: ./);
    await expect(updateTrustPolicy(iam, 'r', text)).rejects.toThrow(/^Invalid JSON: /);
    await expect(putInlinePolicy(iam, 'User', 'u', 'p', text)).rejects.toThrow(/^Invalid JSON: /);
    expect(iamMock.calls()).toHaveLength(0);
  });
});

describe('page texts', () => {
  it.each([
    [3600, '1 hours'],
    [5400, '1.5 hours'],
    [43200, '12 hours'],
    [0, 'N/A'],
    [undefined, 'N/A']
  ])('a session limit of %s seconds shows as %s', (seconds, text) => {
    expect(sessionHours(seconds)).toBe(text);
  });

  it.each([
    ['arn:aws:iam::aws:policy/job-function/ViewOnlyAccess', 'ViewOnlyAccess'],
    ['arn:aws:iam::123456789012:policy/team/app-read', 'app-read'],
    ['arn:aws:iam::123456789012:policy/', 'arn:aws:iam::123456789012:policy/']
  ])('the crumb of %s is %s', (arn, crumb) => {
    expect(policyCrumb(arn)).toBe(crumb);
  });

  it('puts a policy ARN into one path segment', () => {
    expect(policyHref('arn:aws:iam::aws:policy/ReadOnlyAccess')).toBe('/iam/policies/arn%3Aaws%3Aiam%3A%3Aaws%3Apolicy%2FReadOnlyAccess');
    expect(decodeURIComponent(policyHref('arn:aws:iam::123456789012:policy/team/app-read').split('/')[3])).toBe('arn:aws:iam::123456789012:policy/team/app-read');
    expect(policyHref(undefined)).toBe('/iam/policies/');
  });
});

describe('the pages of users, groups and roles', () => {
  // What the page reads: the query's name, else the router's decoded segment.
  const readBack = (href: string) => {
    const url = new URL(href, 'http://app.local/iam');
    return namedParam(url, decodeURIComponent(url.pathname.split('/')[3] ?? ''));
  };

  it.each(['alice+ops@corp', 'app=web,1', '.', '..', '-', 'a.b'])('open %j by its own name', (name) => {
    for (const href of [userHref, groupHref, roleHref]) expect(readBack(href(name))).toBe(name);
  });
});

describe('calls in sequence', () => {
  function deferred<T>() {
    let resolve!: (v: T) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<T>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }

  it('sends each call only after the one before has answered, and stops at the first failure', async () => {
    const sent: string[] = [];
    const kept: string[] = [];
    const answers = [deferred<string>(), deferred<string>(), deferred<string>()];
    const steps = answers.map((d, i) =>
      step(
        () => {
          sent.push(`call ${i + 1}`);
          return d.promise;
        },
        (a) => kept.push(a)
      )
    );
    const run = inSequence(steps);
    await Promise.resolve();
    expect(sent).toEqual(['call 1']);
    answers[0].resolve('first');
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(['call 1', 'call 2']);
    const denied = new Error('Access denied');
    answers[1].reject(denied);
    expect(await run).toEqual({ error: denied });
    expect(sent).toEqual(['call 1', 'call 2']);
    expect(kept).toEqual(['first']);
  });

  it('answers null when every call succeeded', async () => {
    const kept: number[] = [];
    expect(await inSequence([1, 2, 3].map((n) => step(async () => n, (a) => kept.push(a))))).toBeNull();
    expect(kept).toEqual([1, 2, 3]);
  });

  it('stores nothing more and sends nothing more once the run is overtaken', async () => {
    let live = true;
    const sent: number[] = [];
    const kept: number[] = [];
    const first = deferred<number>();
    const run = inSequence(
      [
        step(() => (sent.push(1), first.promise), (a) => kept.push(a)),
        step(async () => (sent.push(2), 2), (a) => kept.push(a))
      ],
      () => live
    );
    live = false;
    first.resolve(1);
    expect(await run).toBeNull();
    expect(sent).toEqual([1]);
    expect(kept).toEqual([]);
  });
});
