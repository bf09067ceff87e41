import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it } from 'vitest';
import DetailLayout from './DetailLayout.svelte';

const text = (t: string) => createRawSnippet(() => ({ render: () => `<p>${t}</p>` }));
const scroll = () => screen.getByTestId('detail-scroll');

describe('DetailLayout', () => {
  it.each([
    ['no banner', {}, [], false],
    ['the red banner', { error: 'Access denied' }, ['alert'], true],
    ['the blue banner', { actionMsg: 'Saved.' }, ['status'], true],
    ['both banners', { error: 'Access denied', actionMsg: 'Saved.' }, ['alert', 'status'], true]
  ])('shows %s and pushes the content down once', (_case, props, roles, padded) => {
    render(DetailLayout, { title: 'Alarm', ...props });
    expect(['alert', 'status'].filter((r) => screen.queryByRole(r))).toEqual(roles);
    expect(scroll().className.split(/\s+/).filter((c) => c === 'pt-8')).toHaveLength(padded ? 1 : 0);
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
