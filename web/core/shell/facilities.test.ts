import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { ask, chooseFileGrant, chooseFolder, confirm, hasFileChooser, message, NoFileChooser, open, releaseFileGrant, save } from './dialog';
import { emit, emitTo, listen, once } from './event';
import { openUrl, revealItemInDir } from './opener';

let shell: FakeShell | undefined;
afterEach(() => shell?.uninstall());

describe('dialog', () => {
  it('sends the message and answers the choice', async () => {
    shell = installFakeShell({
      'plugin:dialog|message': () => null,
      'plugin:dialog|confirm': ({ message }) => message === 'Delete?',
      'plugin:dialog|ask': () => false
    });
    await message('Saved', { kind: 'info' });
    await expect(confirm('Delete?')).resolves.toBe(true);
    await expect(confirm('Other?', { okLabel: 'Delete' })).resolves.toBe(false);
    await expect(ask('Sure?')).resolves.toBe(false);
    expect(shell.callsOf('plugin:dialog|message')).toEqual([{ message: 'Saved', kind: 'info' }]);
    expect(shell.callsOf('plugin:dialog|confirm')[1]).toEqual({ message: 'Other?', okLabel: 'Delete' });
  });

  it('asks for one folder the way the settings do', async () => {
    shell = installFakeShell({ 'plugin:dialog|open': () => '/home/u/Downloads', 'plugin:dialog|save': () => null });
    await expect(chooseFolder()).resolves.toBe('/home/u/Downloads');
    await open({ multiple: true, filters: [{ name: 'JSON', extensions: ['json'] }] });
    await expect(save({ defaultPath: 'a.txt' })).resolves.toBeNull();
    expect(shell.callsOf('plugin:dialog|open')).toEqual([
      { options: { directory: true, multiple: false } },
      { options: { multiple: true, filters: [{ name: 'JSON', extensions: ['json'] }] } }
    ]);
    expect(shell.callsOf('plugin:dialog|save')).toEqual([{ options: { defaultPath: 'a.txt' } }]);
  });
});

describe('the file chooser with a grant', () => {
  const grant = { grant: '0f'.repeat(16), name: 'big video.bin', size: 300 * 1024 * 1024, type: 'application/octet-stream' };

  it('answers the chosen file as the shell holds it, or null, and releases it', async () => {
    let answer: unknown = grant;
    shell = installFakeShell({ 'plugin:dialog|open': () => answer, 'plugin:dialog|release_grant': () => true });
    await expect(chooseFileGrant()).resolves.toEqual(grant);
    answer = null;
    await expect(chooseFileGrant({ title: 'Upload' })).resolves.toBeNull();
    await expect(releaseFileGrant(grant.grant)).resolves.toBe(true);
    expect(shell.callsOf('plugin:dialog|open')).toEqual([
      { options: { grant: true, multiple: false } },
      { options: { title: 'Upload', grant: true, multiple: false } }
    ]);
    expect(shell.callsOf('plugin:dialog|release_grant')).toEqual([{ grant: grant.grant }]);
  });

  it.each<[string, () => unknown]>([
    ['refuses the call as unknown', () => { throw 'Command plugin:dialog|open not found'; }],
    ['refuses it by its permissions', () => { throw 'Command plugin:dialog|open not allowed by ACL'; }],
    ['answers a path instead of a grant', () => '/home/u/big video.bin']
  ])('fails as having no chooser where the shell %s', async (_, answer) => {
    shell = installFakeShell({ 'plugin:dialog|open': answer });
    await expect(chooseFileGrant()).rejects.toBeInstanceOf(NoFileChooser);
  });

  it('passes on the shell\'s text for a chosen file it cannot open', async () => {
    shell = installFakeShell({ 'plugin:dialog|open': () => { throw 'secret.bin: Permission denied (os error 13)'; } });
    await expect(chooseFileGrant()).rejects.toBe('secret.bin: Permission denied (os error 13)');
  });

  it.each([
    ['linux', true, true],
    ['windows', true, true],
    ['android', true, false],
    ['ios', true, false],
    ['linux', false, false]
  ])('on %s with the shell there: %s, serves uploads: %s', (os, inShell, serves) => {
    if (inShell) shell = installFakeShell();
    expect(hasFileChooser(os)).toBe(serves);
  });
});

describe('opener', () => {
  it('passes URLs and paths and rejects with the shell text', async () => {
    shell = installFakeShell({
      'plugin:opener|open_url': ({ url }) => {
        if (String(url).startsWith('javascript:')) throw `Not allowed to open url ${String(url)}`;
        return null;
      },
      'plugin:opener|reveal_item_in_dir': () => null
    });
    await openUrl('https://docs.aws.amazon.com/');
    await expect(openUrl('javascript:alert(1)')).rejects.toBe('Not allowed to open url javascript:alert(1)');
    await revealItemInDir('/tmp/a.txt');
    expect(shell.callsOf('plugin:opener|open_url')[0]).toEqual({ url: 'https://docs.aws.amazon.com/' });
    expect(shell.callsOf('plugin:opener|reveal_item_in_dir')).toEqual([{ path: '/tmp/a.txt' }]);
  });
});

describe('event', () => {
  it('emits through the shell and listens through the bridge', async () => {
    shell = installFakeShell({ 'plugin:event|emit': () => null, 'plugin:event|emit_to': () => null });
    const seen: unknown[] = [];
    const off = listen('refresh', (p) => seen.push(p));
    const next = once<{ n: number }>('refresh');
    shell.emit('refresh', { n: 1 });
    off();
    shell.emit('refresh', { n: 2 });
    await expect(next).resolves.toEqual({ n: 1 });
    expect(seen).toEqual([{ n: 1 }]);
    await emit('saved', { id: 3 });
    await emitTo('main', 'saved');
    expect(shell.callsOf('plugin:event|emit')).toEqual([{ event: 'saved', payload: { id: 3 } }]);
    expect(shell.callsOf('plugin:event|emit_to')).toEqual([{ target: 'main', event: 'saved', payload: null }]);
  });
});
