import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { ask, chooseFolder, confirm, message, open, save } from './dialog';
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
