import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import InfoCard from './InfoCard.svelte';

const own = createRawSnippet(() => ({ render: () => '<span>own content</span>' }));

describe('InfoCard', () => {
  it.each([
    ['plain text', { value: 'OK' }, 'OK', null],
    ['"-" for an empty value', { value: '' }, '-', null],
    ['a link', { value: 'Alarm 1', href: '/cloudwatch/alarms/a1' }, 'Alarm 1', 'link'],
    ['a link before a button', { value: 'Alarm 1', href: '/x', onclick: () => {} }, 'Alarm 1', 'link'],
    ['a button', { value: 'Open', onclick: () => {} }, 'Open', 'button'],
    ['an empty link box', { value: '', href: '/x' }, '', 'link'],
    ['its own content over everything else', { value: 'v', href: '/x', children: own }, 'own content', null]
  ])('shows %s', (_case, props, shown, role) => {
    render(InfoCard, { label: 'State', ...props });
    const value = screen.getByRole('heading', { name: 'State' }).nextElementSibling as HTMLElement;
    expect(value.textContent?.trim()).toBe(shown);
    if (role === 'link') expect(value.tagName).toBe('A');
    else if (role === 'button') expect(value.tagName).toBe('BUTTON');
    else expect(['A', 'BUTTON']).not.toContain(value.tagName);
  });

  it('calls its action from the button and adds the extra classes', async () => {
    const onclick = vi.fn();
    const { container } = render(InfoCard, { label: 'Metric', value: 'CPU', onclick, className: 'col-span-2' });
    await fireEvent.click(screen.getByRole('button', { name: 'CPU' }));
    expect(onclick).toHaveBeenCalledOnce();
    expect((container.firstElementChild as HTMLElement).className).toContain('col-span-2');
  });
});
