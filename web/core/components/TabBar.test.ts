import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it } from 'vitest';
import TabBar from './TabBar.svelte';

const TABS = [
  { id: 'one', label: 'One' },
  { id: 'two', label: 'Two' }
] as const;

const selected = () => screen.getAllByRole('tab').map((t) => t.getAttribute('aria-selected'));

describe('TabBar', () => {
  it('marks the active tab and switches on a press', async () => {
    render(TabBar, { tabs: TABS, active: 'one' });
    expect(selected()).toEqual(['true', 'false']);
    await fireEvent.click(screen.getByRole('tab', { name: 'Two' }));
    expect(selected()).toEqual(['false', 'true']);
    expect(screen.getByRole('tab', { name: 'Two' }).className).toContain('border-blue-500');
  });

  it('draws the active tab orange when told, and the page buttons at the right', () => {
    const actions = createRawSnippet(() => ({ render: () => '<button type="button">Refresh</button>' }));
    render(TabBar, { tabs: TABS, active: 'two', accent: true, actions });
    expect(screen.getByRole('tab', { name: 'Two' }).className).toContain('border-orange-500');
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeTruthy();
  });
});
