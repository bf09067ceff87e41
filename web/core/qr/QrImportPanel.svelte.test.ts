import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import QrImportPanel from './QrImportPanel.svelte';
import { QrImport, type QrImportHost } from './qrImport.svelte';

const scanner = vi.hoisted(() => ({ onSuccess: null as ((t: string) => void) | null }));
vi.mock('html5-qrcode', () => ({
  Html5QrcodeSupportedFormats: { QR_CODE: 0 },
  Html5Qrcode: class {
    start(_c: unknown, _o: unknown, onSuccess: (t: string) => void) {
      scanner.onSuccess = onSuccess;
      return Promise.resolve(null);
    }
    stop() {
      return Promise.resolve();
    }
  }
}));

describe('QrImportPanel', () => {
  it('launches the scanner, and a read closes it and fills the form', async () => {
    const fillKeys = vi.fn();
    const host: QrImportHost = {
      os: () => 'linux',
      mode: () => 'qr',
      fillKeys,
      selectProfile: () => {},
      switchMode: () => {},
      profilesSaved: () => {}
    };
    const qr = new QrImport(host);
    render(QrImportPanel, { props: { qr } });
    expect(screen.getByText('QR Scan:')).toBeTruthy();
    await fireEvent.click(screen.getByText('Launch QR Scanner'));
    expect(screen.getByText('Stop Scanner')).toBeTruthy();
    await vi.waitFor(() => expect(scanner.onSuccess).not.toBeNull());
    scanner.onSuccess!('{"aws_access_key_id":"AK","aws_secret_access_key":"SK"}');
    await vi.waitFor(() => expect(fillKeys).toHaveBeenCalled());
    flushSync();
    expect(screen.getByText('Launch QR Scanner')).toBeTruthy();
    expect(screen.queryByText('Stop Scanner')).toBeNull();
  });
});
