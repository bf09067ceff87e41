import { render, screen } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import InfoCardGrid from './InfoCardGrid.svelte';

describe('InfoCardGrid', () => {
  it('shows each value under its label with the whole value as tooltip and its tone', () => {
    render(InfoCardGrid, { cards: [{ label: 'State', value: 'running', tone: 'text-green-400' }, { label: 'Type', value: 't3.micro' }] });
    const value = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling as HTMLElement;
    expect([value('State').textContent?.trim(), value('State').title, value('State').className]).toEqual(['running', 'running', expect.stringContaining('text-green-400')]);
    expect(value('Type').className).toContain('text-gray-200');
  });

  it('shows a tooltip of its own, a grey line under the value, or the value as a link', () => {
    render(InfoCardGrid, {
      cards: [
        { label: 'Platform', value: '6.2.1', title: 'arn:aws:platform/6.2.1' },
        { label: 'Health', value: 'Green', detail: 'Ok' },
        { label: 'Version', value: 'v7', href: '/versions/v7' }
      ]
    });
    const card = (label: string) => screen.getByRole('heading', { name: label }).parentElement as HTMLElement;
    expect(card('Platform').querySelector('[title="arn:aws:platform/6.2.1"]')?.textContent?.trim()).toBe('6.2.1');
    const health = [...card('Health').querySelectorAll('div.truncate')].map((d) => [d.textContent?.trim(), d.getAttribute('title')]);
    expect(health).toEqual([
      ['Green', 'Green'],
      ['Ok', 'Ok']
    ]);
    const link = screen.getByRole('link', { name: 'v7' });
    expect([link.getAttribute('href'), card('Platform').querySelectorAll('div.truncate').length]).toEqual(['/versions/v7', 1]);
  });
});
