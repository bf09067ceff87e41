import { CloudWatchClient, ListMetricsCommand } from '@aws-sdk/client-cloudwatch';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import NamespaceList from './NamespaceList.svelte';

const cw = mockClient(CloudWatchClient);
const names = () => screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell')[0].textContent?.trim());

async function shown() {
  render(NamespaceList, { path: '/cloudwatch/metrics' });
  await waitFor(() => expect(cw.commandCalls(ListMetricsCommand)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('cw'), 60000);

beforeEach(() => {
  cw.reset();
  signInForTests();
});

describe('the namespace list', () => {
  it('lists the distinct namespaces of the first answer page by character code, without paging', async () => {
    cw.on(ListMetricsCommand).resolves({
      Metrics: [
        { Namespace: 'AWS/EC2', MetricName: 'CPUUtilization' },
        { Namespace: 'Custom', MetricName: 'a' },
        { Namespace: 'AWS/EC2', MetricName: 'NetworkIn' },
        { MetricName: 'orphan' },
        { Namespace: 'AWS/Lambda' },
        { Namespace: 'AWS/EBS' }
      ],
      NextToken: 'more'
    });
    await shown();
    expect(cw.commandCalls(ListMetricsCommand)[0].args[0].input).toEqual({});
    expect(names()).toEqual(['AWS/EBS', 'AWS/EC2', 'AWS/Lambda', 'Custom']);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/cloudwatch/metrics' }]);
    await fireEvent.click(screen.getByRole('button', { name: 'AWS/EC2' }));
    expect(goto).toHaveBeenCalledWith('/cloudwatch/metrics/AWS%2FEC2');
  });

  it.each([
    ['an empty answer', () => cw.on(ListMetricsCommand).resolves({}), undefined],
    ['a failed answer', () => cw.on(ListMetricsCommand).rejects(Object.assign(new Error('not allowed'), { name: 'AccessDenied' })), 'AccessDenied: not allowed']
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(screen.queryByRole('alert')?.textContent?.trim()).toBe(banner);
  });
});
