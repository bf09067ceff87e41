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
});
