import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { osOrWebViewPlatform, webViewPlatform } from './platform';

const WEBKITGTK = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

describe('webViewPlatform', () => {
  it.each([
    ['Linux x86_64', WEBKITGTK, 'linux'],
    ['', 'Mozilla/5.0 (linux) AppleWebKit/537.36 (KHTML, like Gecko) jsdom/27', 'linux'],
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0', 'windows'],
    ['MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'macos'],
    ['Linux armv8l', 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) wv', 'android'],
    ['iPhone', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'ios'],
    ['', '', 'unknown']
  ])('%j / %j is %s', (platform, userAgent, expected) => {
    expect(webViewPlatform({ platform, userAgent })).toBe(expected);
  });

  it('is "unknown" where there is no web view (the start page drawn at build time)', () => {
    vi.stubGlobal('navigator', undefined);
    try {
      expect(webViewPlatform()).toBe('unknown');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('osOrWebViewPlatform', () => {
  let shell: FakeShell;
  afterEach(() => shell.uninstall());

  it('answers get_os, or the web view\'s platform when get_os fails', async () => {
    shell = installFakeShell({ get_os: () => 'macos' });
    expect(await osOrWebViewPlatform()).toBe('macos');
    shell.on('get_os', () => {
      throw 'Command get_os not found';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(WEBKITGTK);
    expect(await osOrWebViewPlatform()).toBe('linux');
  });
});
