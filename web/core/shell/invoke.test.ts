import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { forkProcess, invoke, listen, saveFile } from './invoke';

let shell: FakeShell | undefined;
afterEach(() => shell?.uninstall());

describe('invoke', () => {
  it('resolves with the answer and rejects with the error text', async () => {
    shell = installFakeShell({
      get_os: () => 'linux',
      list_profiles: () => {
        throw 'Could not find home directory';
      }
    });
    await expect(invoke('get_os')).resolves.toBe('linux');
    await expect(invoke('list_profiles')).rejects.toBe('Could not find home directory');
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('rejects with a text when no bridge is installed', async () => {
    await expect(invoke('get_os')).rejects.toBeTypeOf('string');
  });

  it('leaves out an absent profile of fork_process and sends the bytes of save_file as bytes', async () => {
    shell = installFakeShell({ fork_process: () => null, save_file: () => null });
    await forkProcess('s3', 'eu-west-1');
    await forkProcess('s3', 'eu-west-1', 'prod');
    await saveFile('/tmp/x', new Uint8Array([0, 255]));
    expect(shell.callsOf('fork_process')).toEqual([
      { path: 's3', region: 'eu-west-1' },
      { path: 's3', region: 'eu-west-1', profile: 'prod' }
    ]);
    expect(shell.callsOf('save_file')).toEqual([{ path: '/tmp/x', data: new Uint8Array([0, 255]) }]);
  });

  it('delivers events until unlistened', () => {
    shell = installFakeShell();
    const seen: unknown[] = [];
    const off = listen('auth_progress', (p) => seen.push(p));
    shell.emit('auth_progress', 'one');
    off();
    shell.emit('auth_progress', 'two');
    expect(seen).toEqual(['one']);
  });
});
