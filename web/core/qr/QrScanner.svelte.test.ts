import { render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import QrScanner from './QrScanner.svelte';

type Callback = (text: string) => void;

const reader = vi.hoisted(() => ({
  created: [] as { id: string; config: unknown; elementPresent: boolean }[],
  start: vi.fn(),
  stop: vi.fn(),
  onSuccess: null as Callback | null,
  onError: null as Callback | null
}));

vi.mock('html5-qrcode', () => ({
  Html5QrcodeSupportedFormats: { QR_CODE: 0 },
  Html5Qrcode: class {
    constructor(id: string, config: unknown) {
      reader.created.push({ id, config, elementPresent: document.getElementById(id) !== null });
    }
    start(camera: unknown, config: unknown, onSuccess: Callback, onError: Callback) {
      reader.onSuccess = onSuccess;
      reader.onError = onError;
      return reader.start(camera, config);
    }
    stop() {
      return reader.stop();
    }
  }
}));

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
  flushSync();
}

afterEach(() => {
  reader.created = [];
  reader.start.mockReset();
  reader.stop.mockReset();
});

describe('QrScanner', () => {
  it('starts the rear camera on its element and passes on what it reads', async () => {
    reader.start.mockResolvedValue(null);
    reader.stop.mockResolvedValue(undefined);
    const onSuccess = vi.fn();
    const onError = vi.fn();
    const view = render(QrScanner, { props: { onSuccess, onError } });
    expect(screen.getByText('Initializing Camera...')).toBeTruthy();
    await settle();
    expect(reader.created).toEqual([
      { id: 'qr-reader', config: { formatsToSupport: [0], verbose: false, useBarCodeDetectorIfSupported: true }, elementPresent: true }
    ]);
    expect(reader.start).toHaveBeenCalledWith(
      { facingMode: 'environment' },
      { fps: 20, qrbox: { width: 300, height: 300 }, aspectRatio: 1 }
    );
    expect(screen.getByText('Align QR Code within frame')).toBeTruthy();
    reader.onSuccess!('zlib:abc');
    reader.onError!('No QR code found');
    expect(onSuccess).toHaveBeenCalledWith('zlib:abc');
    expect(onError).toHaveBeenCalledWith('No QR code found');

    view.unmount();
    expect(reader.stop).toHaveBeenCalledTimes(1);
    reader.onSuccess!('late');
    expect(onSuccess).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a refused permission', 'Error getting userMedia, error = NotAllowedError: Permission denied', 'Camera permission denied. Please allow camera access in your browser/app settings.'],
    ['a refused permission as an error', new DOMException('Permission denied', 'NotAllowedError'), 'Camera permission denied. Please allow camera access in your browser/app settings.'],
    ['no camera', 'Camera streaming not supported by the browser.', 'Could not access camera. Please ensure permissions are granted.'],
    ['a missing device', new DOMException('Requested device not found', 'NotFoundError'), 'Could not access camera. Please ensure permissions are granted.']
  ])('tells %s', async (_, failure, message) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    reader.start.mockRejectedValue(failure);
    render(QrScanner, { props: { onSuccess: () => {}, onError: () => {} } });
    await settle();
    expect(screen.getByRole('alert').textContent?.trim()).toBe(message);
    expect(screen.queryByText('Initializing Camera...')).toBeNull();
    expect(error.mock.calls[0][0]).toBe('Failed to start scanner:');
  });

  it('stops a camera that comes up after the scanner was removed, and logs a failure to stop', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let started!: () => void;
    reader.start.mockReturnValue(new Promise<null>((resolve) => (started = () => resolve(null))));
    reader.stop.mockRejectedValue('Cannot stop, scanner is not running');
    const view = render(QrScanner, { props: { onSuccess: () => {}, onError: () => {} } });
    await settle();
    view.unmount();
    expect(reader.stop).not.toHaveBeenCalled();
    started();
    await settle();
    expect(reader.stop).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('Failed to stop scanner:', 'Cannot stop, scanner is not running');
  });
});
