import { CloudFrontClient, ListDistributionsCommand, type DistributionSummary } from '@aws-sdk/client-cloudfront';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import DistributionList from './DistributionList.svelte';

const cloudfront = mockClient(CloudFrontClient);

const summary = (id: string, more: Partial<DistributionSummary> = {}): DistributionSummary =>
  ({
    Id: id,
    ARN: `arn:aws:cloudfront::123456789012:distribution/${id}`,
    DomainName: `${id.toLowerCase()}.cloudfront.net`,
    Status: 'Deployed',
    Enabled: true,
    Comment: '',
    ...more
  }) as DistributionSummary;

const page = (items: DistributionSummary[], nextMarker?: string) => ({
  DistributionList: { Items: items, Quantity: items.length, MaxItems: 50, IsTruncated: nextMarker !== undefined, Marker: '', NextMarker: nextMarker }
});

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = () => dataRows().map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const inputs = () => cloudfront.commandCalls(ListDistributionsCommand).map((c) => c.args[0].input);

async function shown() {
  render(DistributionList, { path: '/cloudfront' });
  await waitFor(() => expect(inputs().length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('cloudfront'), 60000);

beforeEach(() => {
  cloudfront.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the distribution list', () => {
  it('asks for 50 distributions and shows them in its six columns', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    cloudfront.on(ListDistributionsCommand).resolves(
      page([
        summary('E1WEB', { Aliases: { Quantity: 2, Items: ['www.example.com', 'example.com'] }, Comment: 'Web site' }),
        summary('E2OFF', { Enabled: false, Status: 'InProgress', Aliases: { Quantity: 0, Items: [] } }),
        summary('E3BARE', { Aliases: undefined, Comment: undefined, DomainName: undefined, Status: undefined, Enabled: undefined })
      ])
    );
    await shown();
    expect(inputs()).toEqual([{ MaxItems: 50, Marker: undefined }]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual([
      'ID',
      'Domain Name',
      'Alternate Domain Names',
      'State',
      'Status',
      'Description'
    ]);
    expect(cells()).toEqual([
      ['E1WEB', 'e1web.cloudfront.net', 'www.example.com, example.com', '🟢 Enabled', 'Deployed', 'Web site'],
      ['E2OFF', 'e2off.cloudfront.net', '-', '🔴 Disabled', 'InProgress', '-'],
      ['E3BARE', '', '-', '🔴 Disabled', '', '-']
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/cloudfront' }]);
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'E1WEB' }));
    expect(goto).toHaveBeenCalledWith('/cloudfront/E1WEB');
  });

  it('links an id by its URI-encoded form', async () => {
    cloudfront.on(ListDistributionsCommand).resolves(page([summary('E/odd id')]));
    await shown();
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'E/odd id' }));
    expect(goto).toHaveBeenCalledWith('/cloudfront/E%2Fodd%20id');
  });

  it('pages by the answer\'s next marker and back to the first page', async () => {
    const first = Array.from({ length: 50 }, (_, i) => summary(`E${String(i).padStart(3, '0')}`));
    cloudfront.on(ListDistributionsCommand)
      .resolvesOnce(page(first, 'E049'))
      .resolvesOnce(page([summary('E050')]))
      .resolves(page(first, 'E049'));
    await shown();
    expect(dataRows()).toHaveLength(50);
    const next = screen.getByLabelText('Next page');
    const prev = screen.getByLabelText('Previous page');
    expect(next).toHaveProperty('disabled', false);
    expect(prev).toHaveProperty('disabled', true);
    await fireEvent.click(next);
    await waitFor(() => expect(cells().map((r) => r[0])).toEqual(['E050']));
    expect(next).toHaveProperty('disabled', true);
    await fireEvent.click(prev);
    await waitFor(() => expect(dataRows()).toHaveLength(50));
    expect(prev).toHaveProperty('disabled', true);
    expect(inputs()).toEqual([
      { MaxItems: 50, Marker: undefined },
      { MaxItems: 50, Marker: 'E049' },
      { MaxItems: 50, Marker: undefined }
    ]);
  });

  it.each([
    ['an answer without a list', () => cloudfront.on(ListDistributionsCommand).resolves({}), undefined],
    [
      'a refusal as its name and message',
      () =>
        cloudfront.on(ListDistributionsCommand).rejects(
          Object.assign(new Error('User: arn:aws:iam::123456789012:user/e2e is not authorized to perform: cloudfront:ListDistributions'), { name: 'AccessDenied' })
        ),
      'AccessDenied: User: arn:aws:iam::123456789012:user/e2e is not authorized to perform: cloudfront:ListDistributions'
    ]
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(alert()).toBe(banner);
  });
});
