import { DescribeApplicationVersionsCommand, ElasticBeanstalkClient } from '@aws-sdk/client-elastic-beanstalk';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import VersionList from './VersionList.svelte';

const eb = mockClient(ElasticBeanstalkClient);
const CREATED = new Date('2024-02-01T10:00:00Z');

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const tokens = () => eb.commandCalls(DescribeApplicationVersionsCommand).map((c) => c.args[0].input);

beforeAll(() => loadClientsForTests('eb'), 60000);

beforeEach(() => {
  eb.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the version list', () => {
  it('shows the versions with their columns, links them and pages by NextToken', async () => {
    eb.on(DescribeApplicationVersionsCommand)
      .resolvesOnce({
        ApplicationVersions: [
          { ApplicationName: 'shop', VersionLabel: 'v2', Description: 'Second', Status: 'Processed', DateCreated: CREATED },
          { ApplicationName: 'shop', VersionLabel: 'v1', Status: 'Failed' }
        ],
        NextToken: 'p2'
      })
      .resolves({ ApplicationVersions: [{ ApplicationName: 'shop', VersionLabel: 'v0', Status: 'Unprocessed' }] });
    render(VersionList, { path: '/elasticbeanstalk/versions' });
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Version Label', 'Application', 'Description', 'Status', 'Date Created']);
    expect(dataRows().map(cells)).toEqual([
      ['v2', 'shop', 'Second', '🟢 Processed', CREATED.toLocaleString()],
      ['v1', 'shop', '-', '🟠 Failed', '']
    ]);
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'v2' }));
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'shop' }));
    expect(vi.mocked(goto).mock.calls.map((c) => c[0])).toEqual(['/elasticbeanstalk/versions/shop%3A%3Av2', '/elasticbeanstalk/application/shop']);

    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(cells(dataRows()[0])).toEqual(['v0', 'shop', '-', '🟠 Unprocessed', '']));
    expect(tokens()).toEqual([{ NextToken: undefined }, { NextToken: 'p2' }]);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', false);
  });
});
