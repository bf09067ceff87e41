// Test helpers for console pages: a signed-in client manager and a stand-in
// for the chart library (the test page has no canvas).
//
//   vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());
import { vi } from 'vitest';
import { aws, type ServiceKey } from '../aws/clientManager';
import { settingsStore } from '../stores/settings.svelte';

/** Test credentials; the SDK clients are mocked, so nothing is ever signed with them. */
export function signInForTests(region = 'us-east-1'): void {
  aws.setCredentials({ access_key_id: 'AKIAUNITTEST0000000', secret_access_key: 'unit-test-secret', session_token: null, region });
}

/**
 * Signs in and waits until the clients' code is loaded (the EC2 client is
 * large), so a test's own time limit covers only what the test does.
 *   beforeAll(() => loadClientsForTests('ec2', 'cw'), 60000);
 */
export async function loadClientsForTests(...keys: ServiceKey[]): Promise<void> {
  signInForTests();
  await Promise.all(keys.map((k) => aws.client(k)));
}

/** A promise and what settles it, for an answer that comes when the test says. */
export function later<T = void>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/**
 * Downloads as with no download folder set: the web view's own, whose link is
 * made and clicked and does nothing in the test page.
 */
export function webViewDownloadsForTests(): void {
  settingsStore.downloadFolder = '';
  URL.createObjectURL = vi.fn(() => 'blob:x');
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
}

/** A GetObject body of these bytes, as a whole-object download reads it. */
export function objectBodyForTests(bytes: Uint8Array) {
  return { transformToWebStream: () => new ReadableStream<Uint8Array>({ start: (c) => (c.enqueue(bytes), c.close()) }) };
}

/** A chart.js module whose charts draw nothing. */
export function chartJsStub() {
  class Chart {
    static register() {}
    static defaults = { color: '', font: { family: '' } };
    data: unknown;
    options: unknown;
    constructor(_el: unknown, config: { data: unknown; options: unknown }) {
      this.data = config.data;
      this.options = config.options;
    }
    update() {}
    destroy() {}
  }
  return { Chart, CategoryScale: {}, Filler: {}, LinearScale: {}, LineController: {}, LineElement: {}, PointElement: {}, Tooltip: {} };
}
