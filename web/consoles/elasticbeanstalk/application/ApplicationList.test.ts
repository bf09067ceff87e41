import { DescribeApplicationsCommand, ElasticBeanstalkClient } from '@aws-sdk/client-elastic-beanstalk';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import ApplicationList from './ApplicationList.svelte';

const eb = mockClient(ElasticBeanstalkClient);
const CREATED = new Date('2024-02-01T10:00:00Z');
const UPDATED = new Date('2024-02-03T11:30:00Z');

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());

beforeAll(() => loadClientsForTests('eb'), 60000);

beforeEach(() => {
  eb.reset();
  signInForTests();
});

describe('the application list', () => {
  it('lists one answer of applications with local dates, links each, and does not page', async () => {
    eb.on(DescribeApplicationsCommand).resolves({
      Applications: [
        { ApplicationName: 'shop/web', Description: 'The shop', DateCreated: CREATED, DateUpdated: UPDATED },
        { ApplicationName: 'bare' }
      ]
    });
    render(ApplicationList, { path: '/elasticbeanstalk/application' });
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    expect(eb.commandCalls(DescribeApplicationsCommand).map((c) => c.args[0].input)).toEqual([{}]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Application Name', 'Description', 'Date Created', 'Date Updated']);
    expect(dataRows().map(cells)).toEqual([
      ['shop/web', 'The shop', CREATED.toLocaleString(), UPDATED.toLocaleString()],
      ['bare', '-', '', '']
    ]);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    await fireEvent.click(screen.getByRole('button', { name: 'shop/web' }));
    expect(goto).toHaveBeenCalledWith('/elasticbeanstalk/application/shop%2Fweb');
  });
});
