import { DescribeEnvironmentsCommand, ElasticBeanstalkClient, type EnvironmentDescription } from '@aws-sdk/client-elastic-beanstalk';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import EnvironmentList from './EnvironmentList.svelte';

const eb = mockClient(ElasticBeanstalkClient);

const prod: EnvironmentDescription = { EnvironmentId: 'e-prod1', EnvironmentName: 'shop-prod', ApplicationName: 'shop app', Status: 'Ready', Health: 'Green' };
const staging: EnvironmentDescription = { EnvironmentName: 'shop-staging', ApplicationName: 'shop app', Status: 'Updating', Health: 'Yellow' };
const broken: EnvironmentDescription = { EnvironmentId: 'e-broken', EnvironmentName: 'broken', ApplicationName: 'other', Status: 'Launching' };

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tokens = () => eb.commandCalls(DescribeEnvironmentsCommand).map((c) => c.args[0].input);

async function shown(path = '/elasticbeanstalk') {
  render(EnvironmentList, { path });
  await waitFor(() => expect(tokens()).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('eb'), 60000);

beforeEach(() => {
  eb.reset();
  vi.mocked(goto).mockClear();
  eb.on(DescribeEnvironmentsCommand).resolves({ Environments: [prod, staging, broken] });
  signInForTests();
});

describe('the environment list', () => {
  it('shows name, application, status and health of each environment', async () => {
    await shown('/elasticbeanstalk/environment');
    expect(tokens()).toEqual([{ NextToken: undefined }]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Environment Name', 'Application', 'Status', 'Health']);
    expect(dataRows().map(cells)).toEqual([
      ['shop-prod', 'shop app', '🟢 Ready', '🟢 Green'],
      ['shop-staging', 'shop app', '🟠 Updating', '🟡 Yellow'],
      ['broken', 'other', '🟠 Launching', '⚪ Unknown']
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/elasticbeanstalk/environment' }]);
  });

  it('links to the environment by id (by name without one) and to its application', async () => {
    await shown();
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'shop-prod' }));
    await fireEvent.click(within(dataRows()[1]).getByRole('button', { name: 'shop-staging' }));
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'shop app' }));
    expect(vi.mocked(goto).mock.calls.map((c) => c[0])).toEqual([
      '/elasticbeanstalk/environment/e-prod1',
      '/elasticbeanstalk/environment/shop-staging',
      '/elasticbeanstalk/application/shop%20app'
    ]);
  });

  it('pages by NextToken: Next is enabled by a token, Previous returns to the first page', async () => {
    eb.on(DescribeEnvironmentsCommand)
      .resolvesOnce({ Environments: [prod], NextToken: 'n1' })
      .resolvesOnce({ Environments: [staging] })
      .resolves({ Environments: [prod], NextToken: 'n1' });
    await shown();
    const next = screen.getByLabelText('Next page');
    const prev = screen.getByLabelText('Previous page');
    expect([next, prev].map((b) => (b as HTMLButtonElement).disabled)).toEqual([false, true]);
    await fireEvent.click(next);
    await waitFor(() => expect(cells(dataRows()[0])[0]).toBe('shop-staging'));
    expect([next, prev].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, false]);
    await fireEvent.click(prev);
    await waitFor(() => expect(cells(dataRows()[0])[0]).toBe('shop-prod'));
    expect(tokens()).toEqual([{ NextToken: undefined }, { NextToken: 'n1' }, { NextToken: undefined }]);
    expect(prev).toHaveProperty('disabled', true);
  });

  it('shows a failed load in the red banner', async () => {
    eb.on(DescribeEnvironmentsCommand).rejects(Object.assign(new Error('User is not authorized'), { name: 'AccessDenied' }));
    await shown();
    expect(alert()).toBe('User is not authorized');
    expect(screen.getByText('No results found.')).toBeTruthy();
  });
});
