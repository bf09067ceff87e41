// The platform the page runs on when the backend cannot say: read from the
// web view itself, named as get_os names it.
import { getOs } from './invoke';

type PlatformSource = Pick<Navigator, 'platform' | 'userAgent'>;

/**
 * The web view's platform: "windows", "macos", "linux", "android", "ios", or
 * "unknown" (also where there is no web view: the start page drawn at build time).
 */
export function webViewPlatform(source: PlatformSource | undefined = globalThis.navigator): string {
  if (!source) return 'unknown';
  const platform = source.platform ?? '';
  const agent = source.userAgent ?? '';
  const both = `${platform} ${agent}`;
  // Android's agent names Linux too, and an iPad's may name the Mac.
  if (/android/i.test(both)) return 'android';
  if (/iphone|ipad|ipod/i.test(both)) return 'ios';
  if (/^win/i.test(platform) || /windows/i.test(agent)) return 'windows';
  if (/mac/i.test(both)) return 'macos';
  if (/linux|x11|bsd/i.test(both)) return 'linux';
  return 'unknown';
}

/** The operating system as the backend names it, or the web view's platform when it cannot be asked. */
export function osOrWebViewPlatform(): Promise<string> {
  return getOs().catch((e: unknown) => {
    console.error('Failed to get OS', e);
    return webViewPlatform();
  });
}
