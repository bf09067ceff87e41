import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TransferStore } from '../stores/transfers.svelte';
import TransferPanel from './TransferPanel.svelte';

const MB = 1024 * 1024;
const card = (name: string) => screen.getByTitle(name).closest('[data-transfer]') as HTMLElement;
const bar = (name: string) => screen.getByRole('progressbar', { name: (label) => label.endsWith(` ${name}`) });

afterEach(() => vi.useRealTimers());

describe('TransferPanel', () => {
  it('shows each transfer with its name, bytes of its total, percent and bar; Cancel cancels its own only', async () => {
    const store = new TransferStore();
    const up = store.start('upload', 'video #1.mp4', 256 * MB);
    const down = store.start('download', 'report (1).pdf', 10 * MB);
    const cancel = vi.spyOn(store, 'cancel');
    render(TransferPanel, { store, delay: 0 });
    up.progress(64 * MB);
    down.progress(2.5 * MB);
    await tick();

    expect(within(card('video #1.mp4')).getByText('64 MB of 256 MB')).toBeTruthy();
    expect(within(card('video #1.mp4')).getByText('25%')).toBeTruthy();
    expect(within(card('report (1).pdf')).getByText('2.5 MB of 10 MB')).toBeTruthy();
    expect(within(card('report (1).pdf')).getByText('25%')).toBeTruthy();
    expect(bar('video #1.mp4').getAttribute('aria-label')).toBe('Uploading video #1.mp4');
    expect(bar('report (1).pdf').getAttribute('aria-label')).toBe('Downloading report (1).pdf');
    expect(['aria-valuemin', 'aria-valuemax', 'aria-valuenow'].map((a) => bar('video #1.mp4').getAttribute(a))).toEqual(['0', '100', '25']);
    expect((bar('video #1.mp4').firstElementChild as HTMLElement).style.width).toBe('25%');

    await fireEvent.click(screen.getByRole('button', { name: 'Cancel download of report (1).pdf' }));
    expect(cancel.mock.calls).toEqual([[down.id]]);
    expect(down.signal.aborted).toBe(true);
    expect(up.signal.aborted).toBe(false);
    // The cancelled one waits for its work to end it, and offers no second Cancel.
    expect(within(card('report (1).pdf')).getByText('Cancelling…')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cancel download of report (1).pdf' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Cancel upload of video #1.mp4' })).toHaveProperty('disabled', false);

    down.end();
    await tick();
    expect(screen.queryByTitle('report (1).pdf')).toBeNull();
    up.finishing();
    up.progress(256 * MB);
    await tick();
    expect(within(card('video #1.mp4')).getByText('Finishing…')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cancel upload of video #1.mp4' })).toHaveProperty('disabled', true);
    up.end();
    await tick();
    expect(screen.queryByTestId('transfers')).toBeNull();
  });

  it('shows the bytes alone and no value on the bar while the total is unknown', async () => {
    const store = new TransferStore();
    const t = store.start('download', 'log.txt');
    render(TransferPanel, { store, delay: 0 });
    t.progress(1536);
    await tick();
    expect(within(card('log.txt')).getByText('1.5 KB')).toBeTruthy();
    expect(bar('log.txt').hasAttribute('aria-valuenow')).toBe(false);
    expect(bar('log.txt').getAttribute('aria-valuetext')).toBe('1.5 KB');
  });

  it('shows a transfer only once it has lasted half a second: one that ends before never shows', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'performance'] });
    const store = new TransferStore();
    render(TransferPanel, { store });
    const quick = store.start('upload', 'quick.txt', 10);
    const slow = store.start('upload', 'slow.bin', 100);
    await tick();
    await vi.advanceTimersByTimeAsync(300);
    expect(screen.queryByTestId('transfers')).toBeNull();
    quick.end();
    await vi.advanceTimersByTimeAsync(300);
    expect(screen.getByTitle('slow.bin')).toBeTruthy();
    expect(screen.queryByTitle('quick.txt')).toBeNull();
    slow.end();
  });
});
