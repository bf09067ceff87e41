import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProfileRecord } from '../shell/invoke';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { decodeQrText } from './codec';
import { QrExport } from './qrExport.svelte';
import QrExportPanel from './QrExportPanel.svelte';

const qrImage = vi.hoisted(() => vi.fn(async (text: string) => `data:image/png;base64,${btoa(text)}`));
vi.mock('./qrImage', () => ({ qrImage }));

const records: ProfileRecord[] = [
  { profile: 'base', aws_access_key_id: 'AKB', aws_secret_access_key: 'SKB' },
  { profile: 'role', role_arn: 'arn:aws:iam::123456789012:role/Admin', source_profile: 'base' },
  { profile: 'dev', aws_access_key_id: 'AKD', aws_secret_access_key: 'SKD', region: 'eu-west-1' }
];

/** The profile names in the QR code on screen. */
function shownPayload(): string[] {
  const src = screen.getByAltText('Credentials QR Code').getAttribute('src')!;
  const text = atob(src.slice('data:image/png;base64,'.length));
  return (decodeQrText(text) as ProfileRecord[]).map((r) => r.profile);
}

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  flushSync();
}

let shell: FakeShell;

beforeEach(() => {
  qrImage.mockImplementation(async (text: string) => `data:image/png;base64,${btoa(text)}`);
  shell = installFakeShell({ get_all_profiles: () => records });
});
afterEach(() => shell.uninstall());

function show(exporter: QrExport, visible: string[], order = ['dev', 'role', 'base']) {
  return render(QrExportPanel, { props: { exporter, profileOrder: order, profileVisible: visible } });
}

describe('QrExportPanel', () => {
  it('walks the visible profiles in profile order, wrapping around', async () => {
    show(new QrExport(), ['dev', 'role', 'base']);
    await settle();
    expect(screen.getByText('Export Credentials')).toBeTruthy();
    expect(shownPayload()).toEqual(['dev']);
    expect(screen.getByText('1 of 3')).toBeTruthy();
    await fireEvent.click(screen.getByLabelText('Previous profile'));
    await settle();
    expect(shownPayload()).toEqual(['base']);
    expect(screen.getByText('3 of 3')).toBeTruthy();
    await fireEvent.click(screen.getByLabelText('Next profile'));
    await fireEvent.click(screen.getByLabelText('Next profile'));
    await settle();
    expect(shownPayload()).toEqual(['role']);
  });

  it('adds the source profile when asked, also when the source is hidden', async () => {
    show(new QrExport(), ['role']);
    await settle();
    expect(shownPayload()).toEqual(['role']);
    expect((screen.getByLabelText('Previous profile') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText('Next profile') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(screen.getByRole('checkbox'));
    await settle();
    expect(shownPayload()).toEqual(['role', 'base']);
  });

  it('loads once per dialog: an empty answer counts as loaded', async () => {
    shell.on('get_all_profiles', () => []);
    const exporter = new QrExport();
    const first = show(exporter, ['default']);
    await settle();
    expect(screen.getByText('No profiles selected to export.')).toBeTruthy();
    first.unmount();
    show(exporter, ['default']);
    await settle();
    expect(shell.callsOf('get_all_profiles')).toHaveLength(1);
  });

  it('shows nothing to export when every profile is hidden', async () => {
    show(new QrExport(), []);
    await settle();
    expect(screen.getByText('No profiles selected to export.')).toBeTruthy();
  });

  it('shows a load failure and does not retry it', async () => {
    shell.on('get_all_profiles', () => {
      throw 'Could not find home directory';
    });
    const exporter = new QrExport();
    show(exporter, ['dev']).unmount();
    await settle();
    show(exporter, ['dev']);
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('Could not find home directory');
    expect(shell.callsOf('get_all_profiles')).toHaveLength(1);
  });

  it('shows an encoding failure', async () => {
    qrImage.mockRejectedValue(new Error('The amount of data is too big to be stored in a QR Code'));
    show(new QrExport(), ['dev']);
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('The amount of data is too big to be stored in a QR Code');
  });

  it('shows a code too big beside the choice, and clears it when the choice changes', async () => {
    qrImage.mockImplementation(async (text: string) => {
      if ((decodeQrText(text) as ProfileRecord[]).length > 1) throw new Error('The amount of data is too big to be stored in a QR Code');
      return `data:image/png;base64,${btoa(text)}`;
    });
    show(new QrExport(), ['role', 'dev'], ['role', 'dev', 'base']);
    await settle();
    await fireEvent.click(screen.getByRole('checkbox'));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('The amount of data is too big to be stored in a QR Code');
    expect(screen.queryByAltText('Credentials QR Code')).toBeNull();
    await fireEvent.click(screen.getByRole('checkbox'));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shownPayload()).toEqual(['role']);
    await fireEvent.click(screen.getByRole('checkbox'));
    await settle();
    await fireEvent.click(screen.getByLabelText('Next profile'));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shownPayload()).toEqual(['dev']);
  });

  it('pulls the index back when profiles are hidden', async () => {
    const exporter = new QrExport();
    let visible = $state(['dev', 'role', 'base']);
    render(QrExportPanel, {
      props: {
        exporter,
        profileOrder: ['dev', 'role', 'base'],
        get profileVisible() {
          return visible;
        }
      }
    });
    await settle();
    await fireEvent.click(screen.getByLabelText('Previous profile'));
    await settle();
    visible = ['dev'];
    await settle();
    expect(exporter.index).toBe(0);
    expect(shownPayload()).toEqual(['dev']);
    expect(screen.getByText('1 of 1')).toBeTruthy();
  });
});
