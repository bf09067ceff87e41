import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it } from 'vitest';
import DetailLayout from './DetailLayout.svelte';

const text = (t: string) => createRawSnippet(() => ({ render: () => `<p>${t}</p>` }));
const scroll = () => screen.getByTestId('detail-scroll');

describe('DetailLayout', () => {
  // jsdom lays nothing out; what keeps the two boxes apart is structure: both
  // banners are blocks in the normal flow of one column (nothing positions,
  // floats or shifts them), red first, and the scrolling area follows that
  // column instead of lying under it. The end-to-end test measures the boxes.
  const PLACED = /^(absolute|fixed|sticky|relative|float-|inset-|top-|bottom-|-?translate-|-?m[tby]?-|z-)/;
  it.each([
    ['no banner', {}, []],
    ['the red banner', { error: 'Access denied' }, ['alert']],
    ['the blue banner', { actionMsg: 'Saved.' }, ['status']],
    ['both banners', { error: 'Access denied', actionMsg: 'Instance i-0abc stopped.' }, ['alert', 'status']]
  ])('shows %s in the flow above the content, each in a box of its own', (_case, props, roles) => {
    render(DetailLayout, { title: 'Alarm', ...props });
    const banners = roles.map((r) => screen.getByRole(r));
    expect(['alert', 'status'].filter((r) => screen.queryByRole(r))).toEqual(roles);
    if (banners.length === 0) return;
    const column = banners[0].parentElement!;
    expect(banners.every((b) => b.parentElement === column)).toBe(true);
    expect(Array.from(column.children)).toEqual(banners);
    expect(column.className.split(/\s+/)).toEqual(expect.arrayContaining(['flex', 'flex-col', 'shrink-0']));
    for (const el of [column, ...banners]) expect(el.className.split(/\s+/).filter((c) => PLACED.test(c))).toEqual([]);
    expect(column.nextElementSibling).toBe(scroll());
    expect(scroll().className).not.toMatch(/\bpt-/);
  });

  it('draws the title row with its actions unless hidden', async () => {
    const { rerender } = render(DetailLayout, { title: 'My alarm', actionsSnippet: text('Delete'), mainSnippet: text('body') });
    expect(screen.getByRole('heading', { name: 'My alarm' })).toBeTruthy();
    expect(screen.getByText('Delete')).toBeTruthy();
    await rerender({ hideTitle: true });
    expect(screen.queryByRole('heading', { name: 'My alarm' })).toBeNull();
    expect(screen.queryByText('Delete')).toBeNull();
    expect(screen.getByText('body')).toBeTruthy();
  });

  it('has a sidebar and a bottom area only when given, and the toggle flips the collapsed flag', async () => {
    const { rerender } = render(DetailLayout, { title: 't', mainSnippet: text('main') });
    expect(screen.queryByRole('complementary')).toBeNull();
    await rerender({ sidebarSnippet: text('side'), bottomSnippet: text('bottom') });
    expect(screen.getByRole('complementary').textContent).toContain('side');
    expect(screen.getByText('bottom')).toBeTruthy();
    await fireEvent.click(screen.getByTitle('Collapse sidebar'));
    expect(screen.getByRole('complementary').dataset.collapsed).toBe('true');
    await fireEvent.click(screen.getByTitle('Expand sidebar'));
    expect(screen.getByRole('complementary').dataset.collapsed).toBe('false');
  });
});
